/*
 * Lists a zip archive's entries and extracts one of them, chosen by index or by name. Each list or
 * extract builds a Call over the archive object's shared State, opens the archive through it and
 * hands back an int code. Both forms of extract go through extractFound, which differs only in the
 * find step it is given. UnzipRun marks the run state in that State as in force for its own
 * lifetime.
 */
#include "platform/unzip/UnzipLib.h"
#include "platform/unzip/ExtractionRun.h"
#include "platform/unzip/KeptArchive.h"
#include "platform/unzip/ZipLibrary.h"

#include <memory>
#include <new>
#include <optional>
#include <string>
#include <variant>

namespace platform {

using namespace unzip;

UnzipArchive::State::State() : run(std::make_unique<RunState>()) {}

UnzipArchive::State::~State()
{
    // Runs before the members are destroyed, so run still points to a live RunState here.
    endRun(*run);
}

UnzipArchive::UnzipArchive() : state_(std::make_unique<State>()) {}

UnzipArchive::~UnzipArchive() = default;

int UnzipArchive::list(const std::string& archive, const std::function<void(std::string_view line)>& addLine,
                       UnzipReport* report)
{
    UnzipReport local;
    Call call(*state_, report ? *report : local, std::string(), std::string());
    try {
        if (archive.empty())
            return call.fail(BadParameters, "no archive named");
        KeptArchive* kept = nullptr;
        // Any nonzero code ends the listing here, so kept is dereferenced only after a zero.
        if (const int code = call.openArchive(archive, kept))
            return code;
        indexArchive(*kept);
        zip_t* zip = kept->zip.get();
        std::string line;
        for (std::size_t i = 0; i < kept->texts.size(); ++i) {
            zip_stat_t stat;
            // An entry that cannot be looked up gets no line, while later entries keep their index
            // i.
            if (libzip().zip_stat_index(zip, i, ZIP_FL_ENC_RAW, &stat) != 0)
                continue;
            // The size is shown as 0 when libzip does not mark it as valid.
            line = listingColumns((stat.valid & ZIP_STAT_SIZE) ? stat.size : 0, entryTime(zip, i, stat));
            line += kept->texts[i];
            addLine(line);
        }
        return call.shiftedCode(*kept, Ok);
    } catch (const std::bad_alloc&) {
        return call.fail(OutOfMemory, "out of memory");
    }
}

namespace {

// What both ways of naming an entry share: the target entered and the archive open, then the
// entry that find gives extracted; find fails the call itself when the archive has no such entry.
template <typename Find>
int extractFound(Call& call, const std::string& archive, UnzipQuestions& questions, Find find)
{
    try {
        if (archive.empty())
            return call.fail(BadParameters, "no archive named");
        if (const int code = call.enterTarget())
            return code;
        KeptArchive* kept = nullptr;
        if (const int code = call.openArchive(archive, kept))
            return code;
        // Holds either the entry's index or the code of a failure that find has already reported,
        // which is passed on as it is.
        const std::variant<zip_uint64_t, int> found = find(*kept);
        if (const int* code = std::get_if<int>(&found))
            return *code;
        return call.extractEntry(*kept, std::get<zip_uint64_t>(found), questions);
    } catch (const std::bad_alloc&) {
        return call.fail(OutOfMemory, "out of memory");
    }
}

} // namespace

int UnzipArchive::extract(const std::string& archive, std::size_t index, UnzipQuestions& questions,
                          UnzipReport* report, const std::string& directory)
{
    UnzipReport local;
    Call call(*state_, report ? *report : local, std::string(), directory);
    return extractFound(call, archive, questions, [&](KeptArchive& kept) -> std::variant<zip_uint64_t, int> {
        indexArchive(kept);
        // The index counts from 0 but the message from 1: with three entries, index 3 is refused
        // as "no entry 4".
        if (index >= kept.texts.size())
            return call.fail(NoMatch, "no entry " + std::to_string(index + 1) + " in the archive");
        call.setEntry(kept.texts[index]);
        return zip_uint64_t {index};
    });
}

int UnzipArchive::extract(const std::string& archive, const std::string& entry, UnzipQuestions& questions,
                          UnzipReport* report, const std::string& directory)
{
    UnzipReport local;
    // The name is known from the start here, whereas the overload by index sets it once the index
    // has been checked.
    Call call(*state_, report ? *report : local, entry, directory);
    return extractFound(call, archive, questions, [&](KeptArchive& kept) -> std::variant<zip_uint64_t, int> {
        if (const std::optional<zip_uint64_t> index = findEntry(kept, entry))
            return *index;
        return call.fail(NoMatch, "no such entry in the archive");
    });
}

void UnzipArchive::close()
{
    // Drops only the kept archive; the run state stays as it is.
    state_->kept.reset();
}

// Keeps a reference to the archive's State, so the archive must outlive this object.
UnzipRun::UnzipRun(UnzipArchive& archive) : state_(*archive.state_)
{
    // Ends what an earlier call may have left in the run state before the new run is marked.
    endRun(*state_.run);
    state_.run->inForce = true;
}

UnzipRun::~UnzipRun()
{
    endRun(*state_.run);
    state_.run->inForce = false;
}

} // namespace platform
