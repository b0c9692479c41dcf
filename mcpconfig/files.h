#pragma once

// The configuration tool's only contact with the platform: environment, its own location, existence
// tests, directories, whole-file reads and writes, and backups. Paths are byte strings joined with "/";
// nothing is normalised or made absolute. No operation throws or prints; failures are results.

#include <ctime>
#include <optional>
#include <string>
#include <vector>

namespace mcpconfig {

// Roaming per-user configuration folder: ${XDG_CONFIG_HOME:-$HOME/.config} (macOS: Application Support).
std::string getAppData();
// Local per-user data folder, where backups go: ${XDG_DATA_HOME:-$HOME/.local/share} (macOS as above).
std::string getLocalAppData();
// $HOME, or empty.
std::string getUserProfile();

// The variable's value when set and not empty; else $HOME + "/" + subdirectory; else empty.
std::string envDirOrProfileSubdir(const char *variable, const std::string &subdirectory);
// A variable that is unset or set to the empty text both read as empty.
std::string environmentValue(const char *variable);

std::string joinPath(const std::string &directory, const std::string &name);
char pathSeparator();

// Absolute path of the running program; empty when it cannot be found.
std::string modulePath();
// Directory part of a program path: up to, not including, its last "/"; "." without one; empty for empty.
std::string directoryOfProgram(const std::string &programPath);
std::string ownDirectory();

bool directoryExists(const std::string &path);
bool regularFileExists(const std::string &path);
// True when something (file, directory, anything a symbolic link leads to) is at the path. A path whose
// lookup fails for another reason than "no such entry" counts as existing, so that it is read and its
// failure reported rather than taken for a missing file and overwritten.
bool pathExists(const std::string &path);

// Creates every missing level with the given mode (before the umask); true when all exist afterwards.
bool createDirectories(const std::string &path, unsigned mode = 0700);
bool ensureParentDirectory(const std::string &filePath);

enum class ReadStatus { Ok, Missing, Failed };
// Complete bytes of a file, no newline translation. Missing only when there is no such file.
ReadStatus readFileStatus(const std::string &path, std::string &text);
bool readTextFile(const std::string &path, std::string &text);

// Whether a change to the existing file at the path (a link followed) respects its permissions: it has a
// write bit and the user may write it. The file is replaced through a rename, which asks only the folder,
// so a file that its owner made read-only must be refused here.
bool isWritableFile(const std::string &path);

// Replaces the file's content as a whole: writes a temporary file in the same folder, flushes it to disk
// and renames it over the file (a symbolic link is followed to its target, which is replaced). An existing
// file keeps its mode and owner; a new one gets 0666 less the umask. An existing file that is not writable
// (isWritableFile) is refused. On failure the old file is untouched.
bool writeTextFile(const std::string &path, const std::string &text);

std::string fileExtension(const std::string &path);

// Copies the configuration file into <local data>/Varnek/Zentrel Editor/mcp-backups/<client id>/ under the
// local time "%Y-%m-%dT%H-%M-%S", then "-NN" (index + 1, two digits at least) when an index is given, then
// the file's extension. The folders are private to the user (0700), the backup is 0600, and a name that is
// already taken gets "_2", "_3", ... before the extension. Returns the backup's path, or empty on failure.
std::string makeBackup(const std::string &clientId, const std::string &configPath, std::optional<int> index);
// The same with the moment of the stamp given (seconds since the epoch, shown in local time).
std::string makeBackup(const std::string &clientId, const std::string &configPath, std::optional<int> index,
                       std::time_t when);

void appendUnique(std::vector<std::string> &list, const std::string &text);

} // namespace mcpconfig
