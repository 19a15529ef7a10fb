#pragma once
#include <zip.h>

#include <string>

// libzip, loaded when the first archive is opened instead of at start-up: it and the libcrypto
// it links would otherwise be mapped and relocated by every start of the program, and held by
// every window that never opens an archive. The functions keep their libzip names.
namespace platform::unzip {

struct ZipLibrary {
    decltype(&::zip_compression_method_supported) zip_compression_method_supported = nullptr;
    decltype(&::zip_discard) zip_discard = nullptr;
    decltype(&::zip_encryption_method_supported) zip_encryption_method_supported = nullptr;
    decltype(&::zip_error_clear) zip_error_clear = nullptr;
    decltype(&::zip_error_code_zip) zip_error_code_zip = nullptr;
    decltype(&::zip_error_fini) zip_error_fini = nullptr;
    decltype(&::zip_error_init) zip_error_init = nullptr;
    decltype(&::zip_error_set) zip_error_set = nullptr;
    decltype(&::zip_error_strerror) zip_error_strerror = nullptr;
    decltype(&::zip_error_to_data) zip_error_to_data = nullptr;
    decltype(&::zip_fclose) zip_fclose = nullptr;
    decltype(&::zip_file_extra_field_get_by_id) zip_file_extra_field_get_by_id = nullptr;
    decltype(&::zip_file_get_error) zip_file_get_error = nullptr;
    decltype(&::zip_file_get_external_attributes) zip_file_get_external_attributes = nullptr;
    decltype(&::zip_fopen_index) zip_fopen_index = nullptr;
    decltype(&::zip_fopen_index_encrypted) zip_fopen_index_encrypted = nullptr;
    decltype(&::zip_fread) zip_fread = nullptr;
    decltype(&::zip_get_error) zip_get_error = nullptr;
    decltype(&::zip_get_name) zip_get_name = nullptr;
    decltype(&::zip_get_num_entries) zip_get_num_entries = nullptr;
    decltype(&::zip_open) zip_open = nullptr;
    decltype(&::zip_open_from_source) zip_open_from_source = nullptr;
    decltype(&::zip_source_free) zip_source_free = nullptr;
    decltype(&::zip_source_function_create) zip_source_function_create = nullptr;
    decltype(&::zip_source_make_command_bitmap) zip_source_make_command_bitmap = nullptr;
    decltype(&::zip_source_seek_compute_offset) zip_source_seek_compute_offset = nullptr;
    decltype(&::zip_stat_index) zip_stat_index = nullptr;
    decltype(&::zip_stat_init) zip_stat_init = nullptr;
};

// Loads the library the first time (later calls only answer): empty when it is ready, else
// why it cannot be used.
const std::string& loadZipLibrary();

// The loaded library's functions; call only once loadZipLibrary() has answered empty.
const ZipLibrary& libzip();

// Loads the library of that name and finds in it every function above, or says why not.
// loadZipLibrary() does this once with the libzip the program was built against.
std::string loadZipLibrary(const char* soname, ZipLibrary& functions);

} // namespace platform::unzip
