#pragma once
// CRecordingFolder: the folder recordings and the time-shift buffer go to, its free space, the
// stream buffer's backing-file duration that follows from it, the file names of recordings and
// the paths they get in the folder. No graph: the arithmetic is testable on its own.
//
// User-interface thread.
#include <cstdint>
#include <ctime>
#include <functional>
#include <string>

class CRecordingFolder {
public:
    // A path stays below 260 characters.
    static constexpr std::size_t kMaxPath = 259;

    // Free-space measure of a folder (free MiB x 1000, -1 when unknown).
    using FreeSpaceMeasure = std::function<std::int64_t(const std::string& path)>;
    // Replaces the free-space measure (null: the file system's, graph::GetFreeSpace).
    void SetFreeSpaceMeasure(FreeSpaceMeasure measure) { m_measure = std::move(measure); }

    // Sets the folder (cut to kMaxPath characters), creates it when missing (one level;
    // failures are ignored) and measures its free space.
    void Set(const std::string& folder);
    const std::string& Path() const { return m_folder; }
    // The free-space measure as last taken; RefreshFreeSpace measures again and returns it.
    std::int64_t FreeSpace() const { return m_freeSpace; }
    std::int64_t RefreshFreeSpace();

    // Seconds of one backing file for a free-space measure: 3600 from 2,097,152 on; below,
    // a minute per 30,720 above a reserve of 524,288; never below 15 nor above 3600.
    static std::int64_t BackingFileDuration(std::int64_t freeSpace);
    // "<folder>/TempSBE/profile.tmp".
    std::string ProfilePath() const;
    // Deletes the stream buffer's temporary files in "<folder>/TempSBE" (the profile, and
    // backing files a crash left behind). Nothing without a folder.
    void DeleteTempFiles() const;
    // Removes "<folder>/TempSBE" when it is empty and was not there when the folder was set
    // (the stream buffer made it for this run); a folder that was there, or holds anything,
    // stays. Also done for the previous folder when another one is set.
    void RemoveEmptyBufferFolder() const;

    // "%s_%s.ts": the cleaned service name and the local time as "%d-%m-%Y_%H_%M_%S".
    // Bytes below 0x20 as signed bytes (control characters, 0x80..0xFF) and <>:"\/| become '_'.
    static std::string ComposeFileName(const std::string& serviceName, const std::tm& localTime);
    // The file name of the next recording.
    void SetFileName(const std::string& name) { m_fileName = name; }
    const std::string& FileName() const { return m_fileName; }

    // The path for `folder` and `fileName` ("<name>_<time stamp>.ts"), kept below 260
    // characters by shortening the service-name part (never "_<time stamp>.ts"), with
    // `suffix` before ".ts". Empty without folder or file name, or when even an empty service
    // name does not fit.
    static std::string FitPath(const std::string& folder, const std::string& fileName,
                               const std::string& suffix);
    // The path of the next recording: FitPath of the folder and FileName(), with a counter
    // before ".ts" ("..._2.ts", "..._3.ts", ...) while a file of that name exists, so that no
    // earlier recording is replaced. Empty when no path can be formed.
    std::string NextRecordingPath() const;

private:
    std::string m_folder;
    std::int64_t m_freeSpace = -1;
    std::string m_fileName;
    FreeSpaceMeasure m_measure;
    bool m_bufferFolderFound = true;  // "<folder>/TempSBE" was there when the folder was set
};

namespace graph {

// Deletes every "*.tmp" file of `folder`; a missing folder or an undeletable file is no error.
void DeleteTempFiles(const std::string& folder);
// Whether files can be made in `folder`: a probe file is created in it and removed (a
// read-only volume, a missing folder, a file in its place and a lacking permission say no).
bool CanWriteIn(const std::string& folder);
// Free bytes of the file system holding `path` / 1,048,576 * 1000; -1 when the path does not
// exist or cannot be measured.
std::int64_t GetFreeSpace(const std::string& path);
// Free-space measure from a byte count (the arithmetic of GetFreeSpace).
constexpr std::int64_t FreeSpaceMeasure(std::uint64_t freeBytes) {
    return static_cast<std::int64_t>(freeBytes / 1048576u) * 1000;
}
// The default recording folder: the user's videos folder ($XDG_VIDEOS_DIR, the videos entry of
// ~/.config/user-dirs.dirs, else ~/Videos), and its free-space measure.
std::string ChooseVideoDrive(std::int64_t* freeSpace);

}  // namespace graph
