/*
 * Loads libzip at run time with dlopen and copies the address of each function the program uses
 * into a table of pointers. The two functions without parameters read one shared function-local
 * static, so the first call of either does the loading and later calls only look at the stored
 * result. The overload that takes a soname does the work and keeps nothing itself: it fills the
 * caller's table and answers with an empty text or the reason. An empty answer has to be seen
 * before the shared table is used, because after a failure its pointers are null.
 */
#include "platform/unzip/ZipLibrary.h"

#include <dlfcn.h>

namespace platform::unzip {

namespace {

struct Loaded {
    ZipLibrary functions;
    std::string error;
};

// The library stays loaded for the rest of the process: archives opened from it may live
// until the program ends.
const Loaded& loaded()
{
    // The language initialises a local static once, even when threads arrive here together. A
    // failed load is kept in the same way and is not tried again.
    static const Loaded library = [] {
        Loaded result;
        result.error = loadZipLibrary(QUORVEL_LIBZIP_SONAME, result.functions);
        return result;
    }();
    return library;
}

template <typename Function>
bool find(void* handle, const char* name, Function& function, std::string& error)
{
    // Function is deduced from the table's field, so the cast takes its type from the declaration
    // in zip.h. Only the first missing name goes into error; later misses leave the text alone.
    function = reinterpret_cast<Function>(::dlsym(handle, name));
    if (!function && error.empty())
        error = std::string("it has no function ") + name;
    return function != nullptr;
}

} // namespace

std::string loadZipLibrary(const char* soname, ZipLibrary& f)
{
    // RTLD_NOW makes an unresolvable symbol fail here instead of in the middle of a later call.
    void* handle = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = ::dlerror();
        return std::string("cannot load the zip library: ") + (why ? why : soname);
    }
    std::string error;
    find(handle, "zip_compression_method_supported", f.zip_compression_method_supported, error);
    find(handle, "zip_discard", f.zip_discard, error);
    find(handle, "zip_encryption_method_supported", f.zip_encryption_method_supported, error);
    find(handle, "zip_error_clear", f.zip_error_clear, error);
    find(handle, "zip_error_code_zip", f.zip_error_code_zip, error);
    find(handle, "zip_error_fini", f.zip_error_fini, error);
    find(handle, "zip_error_init", f.zip_error_init, error);
    find(handle, "zip_error_set", f.zip_error_set, error);
    find(handle, "zip_error_strerror", f.zip_error_strerror, error);
    find(handle, "zip_error_to_data", f.zip_error_to_data, error);
    find(handle, "zip_fclose", f.zip_fclose, error);
    find(handle, "zip_file_extra_field_get_by_id", f.zip_file_extra_field_get_by_id, error);
    find(handle, "zip_file_get_error", f.zip_file_get_error, error);
    find(handle, "zip_file_get_external_attributes", f.zip_file_get_external_attributes, error);
    find(handle, "zip_fopen_index", f.zip_fopen_index, error);
    find(handle, "zip_fopen_index_encrypted", f.zip_fopen_index_encrypted, error);
    find(handle, "zip_fread", f.zip_fread, error);
    find(handle, "zip_get_error", f.zip_get_error, error);
    find(handle, "zip_get_name", f.zip_get_name, error);
    find(handle, "zip_get_num_entries", f.zip_get_num_entries, error);
    find(handle, "zip_open", f.zip_open, error);
    find(handle, "zip_open_from_source", f.zip_open_from_source, error);
    find(handle, "zip_source_free", f.zip_source_free, error);
    find(handle, "zip_source_function_create", f.zip_source_function_create, error);
    find(handle, "zip_source_make_command_bitmap", f.zip_source_make_command_bitmap, error);
    find(handle, "zip_source_seek_compute_offset", f.zip_source_seek_compute_offset, error);
    find(handle, "zip_stat_index", f.zip_stat_index, error);
    find(handle, "zip_stat_init", f.zip_stat_init, error);
    if (!error.empty()) {
        ::dlclose(handle);
        // Pointers found before the miss could dangle after dlclose, so the whole table goes back
        // to null.
        f = ZipLibrary();
        return std::string("cannot use the zip library ") + soname + ": " + error;
    }
    return error;
}

const std::string& loadZipLibrary()
{
    return loaded().error;
}

const ZipLibrary& libzip()
{
    return loaded().functions;
}

} // namespace platform::unzip
