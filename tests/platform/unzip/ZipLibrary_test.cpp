/*
 * Checks that the function table is filled completely by a good load and left all null by a failed
 * one, which also has to say why. Both tests view the table as an array of plain pointers, so a
 * member added later is checked without being named here.
 */
#include "platform/unzip/ZipLibrary.h"

#include <array>
#include <cstring>
#include <gtest/gtest.h>

using platform::unzip::ZipLibrary;

namespace {

// The table's members, whatever their types: all are function pointers.
using Members = std::array<void (*)(), sizeof(ZipLibrary) / sizeof(void (*)())>;
// The division above rounds down: with 8-byte pointers, a 20-byte table would give 2 elements and
// lose 4 bytes.
static_assert(sizeof(Members) == sizeof(ZipLibrary));

Members membersOf(const ZipLibrary& functions)
{
    Members members;
    std::memcpy(members.data(), &functions, sizeof functions);
    return members;
}

} // namespace

TEST(ZipLibrary, TheLibraryBuiltAgainstGivesEveryFunction)
{
    EXPECT_EQ(platform::unzip::loadZipLibrary(), "");
    for (void (*member)() : membersOf(platform::unzip::libzip()))
        EXPECT_NE(member, nullptr);
    zip_error_t error;
    platform::unzip::libzip().zip_error_init(&error);
    platform::unzip::libzip().zip_error_set(&error, ZIP_ER_NOENT, 0);
    EXPECT_EQ(platform::unzip::libzip().zip_error_code_zip(&error), ZIP_ER_NOENT);
    platform::unzip::libzip().zip_error_fini(&error);
}

TEST(ZipLibrary, ALibraryThatCannotServeSaysWhyAndGivesNothing)
{
    const struct {
        const char* soname;
        const char* said;
    } cases[] = {
        {"libquorvel-none.so.0", "cannot load the zip library: libquorvel-none.so.0: cannot open shared object file"},
        {"libz.so.1", "cannot use the zip library libz.so.1: it has no function zip_compression_method_supported"},
    };
    for (const auto& c : cases) {
        ZipLibrary functions;
        const std::string said = platform::unzip::loadZipLibrary(c.soname, functions);
        // Searching backwards from position 0 can match only there, so this tests the prefix and
        // lets the message continue.
        EXPECT_EQ(said.rfind(c.said, 0), 0U) << said;
        for (void (*member)() : membersOf(functions))
            EXPECT_EQ(member, nullptr) << c.soname;
    }
}
