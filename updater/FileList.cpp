/*
 * Parses, checks, writes and reads the gzip-compressed file list. ParseFileList walks the text
 * line by line and tracks the current section. It hands each file line to ParseFileLine and each
 * path to CheckGamePath, and after the last line runs CheckPaths for rules that span the whole
 * list. FileListText produces the form the parser reads. WriteFileListFile gzips that text through
 * a temporary ".text" file. ReadFileListFile bounds the compressed size, decompresses under a text
 * limit and then parses.
 */
#include "updater/FileList.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>

#include "launcher/VersionFile.h"
#include "patch/PatchFiles.h"
#include "patch/Sha256.h"
#include "platform/Files.h"
#include "platform/Text.h"

namespace {

constexpr std::size_t kMaxPath = 4095;
constexpr std::size_t kMaxPart = 255;

std::string Quoted(std::string_view path) { return "\"" + PrintablePath(path) + "\""; }

// The largest size a list may give: 18 decimal digits.
constexpr std::uint64_t kMaxListedSize = 999'999'999'999'999'999;

// Splits on the first three spaces only, so the path after the third may itself hold spaces:
// "<digest> 12 x data/my file" gives size 12, executable, and path "data/my file". With fewer than
// three spaces, third is npos and the line is refused before any substr runs.
bool ParseFileLine(std::string_view value, GameFile& file) {
    const std::size_t first = value.find(' ');
    const std::size_t second = first == std::string_view::npos ? first : value.find(' ', first + 1);
    const std::size_t third = second == std::string_view::npos ? second : value.find(' ', second + 1);
    if (third == std::string_view::npos) return false;
    file.sha256 = value.substr(0, first);
    const std::string_view flag = value.substr(second + 1, third - second - 1);
    file.path = value.substr(third + 1);
    file.executable = flag == "x";
    // The size must be decimal and at most kMaxListedSize, and the flag exactly "x" or "-";
    // anything else refuses the line.
    return IsSha256Text(file.sha256) && platform::ParseDecimal(value.substr(first + 1, second - first - 1), file.size, kMaxListedSize) &&
           (flag == "x" || flag == "-");
}

// Every folder a path lies in: "a/b/c" gives "a" and "a/b".
void AddFolders(const std::string& path, std::set<std::string>& folders) {
    // Each slash ends one prefix; a path without a slash adds no folder.
    for (std::size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1))
        folders.insert(path.substr(0, slash));
}

// The checks across the paths of a list; empty when they hold. A file that becomes a folder
// or a folder that becomes a file from one version to the next cannot be patched in place.
std::string CheckPaths(const FileList& list) {
    std::set<std::string> files, folders, removedFolders;
    std::map<std::string, std::uint64_t> sizes;
    for (const auto& file : list.files) {
        if (!files.insert(file.path).second) return Quoted(file.path) + " is listed twice";
        // The first size seen for a digest is kept, and a later entry with the same digest but
        // another size is refused.
        if (!sizes.emplace(file.sha256, file.size).second && sizes[file.sha256] != file.size)
            return "the content " + file.sha256 + " is listed with two sizes";
        AddFolders(file.path, folders);
    }
    std::set<std::string> removed;
    for (const auto& path : list.removed) {
        if (!removed.insert(path).second) return Quoted(path) + " is removed twice";
        if (files.count(path)) return Quoted(path) + " is both listed and removed";
        // Folders of removed paths are kept apart from folders of listed files, so each clash gets
        // its own message below.
        AddFolders(path, removedFolders);
    }
    // Example: listing both "a" and "a/b" puts "a" among the folders and fails here.
    for (const auto& path : files) {
        if (folders.count(path)) return Quoted(path) + " is a file and a folder of other files";
        if (removedFolders.count(path)) return Quoted(path) + " is a file and a folder of removed files";
    }
    // A removed path that the listed files need as a folder is refused.
    for (const auto& path : removed)
        if (folders.count(path)) return "removed " + Quoted(path) + " is a folder of listed files";
    return {};
}

}  // namespace

bool IsLauncherFile(std::string_view path) {
    for (const char* name : {"launcher.exe", "update.exe", "launch.ini", "version.xml", "den.dat", "launcher.temp"})
        if (platform::EqualsIgnoreCase(path, name)) return true;
    return false;
}

std::string PrintablePath(std::string_view path) {
    std::string out;
    for (const char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        // Bytes below 0x20 and DEL become "\xNN", so a tab shows as "\x09"; the 8-byte buffer
        // holds the four characters and the terminator.
        if (byte < 0x20 || byte == 0x7f) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out;
}

std::string CheckGamePath(std::string_view path) {
    if (path.empty()) return "an empty path";
    if (path.size() > kMaxPath) return "a path longer than 4095 bytes";
    for (const char c : path)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return Quoted(path) + " holds a control character";
    if (path.front() == '/') return Quoted(path) + " is an absolute path";
    std::size_t start = 0;
    for (;;) {
        const std::size_t slash = path.find('/', start);
        // At npos the substring runs to the end and gives the last part; a trailing slash leaves
        // an empty last part for IsPlainFileName to judge.
        const std::string_view part = path.substr(start, slash == std::string_view::npos ? slash : slash - start);
        if (!platform::IsPlainFileName(part)) return Quoted(path) + " has an empty, \".\", \"..\" or \"\\\" part";
        if (part.size() > kMaxPart) return Quoted(path) + " has a part longer than 255 bytes";
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    // The whole path is compared, so only top-level names are held back; "sub/launcher.exe"
    // passes.
    if (IsLauncherFile(path)) return Quoted(path) + " is one of the launcher's own files";
    return {};
}

bool ParseFileList(std::string_view text, FileList& list, std::string& error) {
    // Resetting first means a failed parse never leaves entries from an earlier list.
    list = FileList();
    enum { other, version, files, removed } section = other;
    bool numbered = false;
    std::size_t lineNumber = 0;
    for (std::size_t at = 0; at < text.size();) {
        // A last line without a newline ends at text.size(); at then passes the end and stops the
        // loop.
        const std::size_t end = std::min(text.find('\n', at), text.size());
        const std::string_view line = text.substr(at, end - at);
        at = end + 1;
        ++lineNumber;
        const auto fail = [&](const std::string& why) {
            error = "line " + std::to_string(lineNumber) + ": " + why;
            return false;
        };
        // Empty lines are skipped but still counted, so line numbers in errors match the text.
        if (line.empty()) continue;
        if (line.front() == '[') {
            if (line.back() != ']') return fail("a section name without its \"]\"");
            const std::string_view name = line.substr(1, line.size() - 2);
            // Any unknown name switches to other, where key=value lines still need "=" but are
            // otherwise ignored.
            section = name == "version" ? version : name == "files" ? files : name == "removed" ? removed : other;
            continue;
        }
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos) return fail("neither a section nor a key=value line");
        const std::string_view key = line.substr(0, equals);
        const std::string_view value = line.substr(equals + 1);
        // A second number line in [version] overwrites the first.
        if (section == version && key == "number") {
            if (!ParseVersionText(std::string(value), list.version)) return fail("the version is not X.Y.Z");
            numbered = true;
        } else if (section == files && key == "file") {
            GameFile file;
            if (!ParseFileLine(value, file)) return fail("not \"file=SHA256 SIZE x|- PATH\"");
            if (const std::string why = CheckGamePath(file.path); !why.empty()) return fail(why);
            list.files.push_back(std::move(file));
        } else if (section == removed && key == "file") {
            // A removed line's whole value is the path, with no digest or flag to split off.
            if (const std::string why = CheckGamePath(value); !why.empty()) return fail(why);
            list.removed.emplace_back(value);
        }
    }
    // A list without a [version] number is refused even when all its files parsed.
    if (!numbered) {
        error = "no [version] number";
        return false;
    }
    // The cross checks run only after every line is read and report the first clash found.
    error = CheckPaths(list);
    return error.empty();
}

std::string FileListText(const FileList& list) {
    // The sections come out in the order the parser reads, so a list that passed the checks parses
    // back to the same content.
    std::string text = "[version]\nnumber=" + FormatVersion(list.version) + "\n[files]\n";
    for (const auto& file : list.files)
        text += "file=" + file.sha256 + " " + std::to_string(file.size) + (file.executable ? " x " : " - ") + file.path + "\n";
    text += "[removed]\n";
    for (const auto& path : list.removed) text += "file=" + path + "\n";
    return text;
}

bool GunzipBytes(std::string_view compressed, std::size_t limit, std::string& text) {
    text.clear();
    z_stream stream{};
    // 16 + MAX_WBITS makes zlib expect a gzip header and trailer rather than a raw zlib stream.
    if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK) return false;
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
    stream.avail_in = static_cast<uInt>(compressed.size());
    char piece[1 << 16];
    int result = Z_OK;
    while (result == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef*>(piece);
        stream.avail_out = sizeof piece;
        result = inflate(&stream, Z_NO_FLUSH);
        // Appends whatever this call produced, including the last piece on the call that ends the
        // stream.
        text.append(piece, sizeof piece - stream.avail_out);
        // The limit is checked after each 64 KiB piece, so text may run past it by up to one piece
        // before the loop stops and false is returned.
        if (text.size() > limit) result = Z_MEM_ERROR;
        else if (result == Z_BUF_ERROR && stream.avail_in > 0) result = Z_OK;  // only the output was full
    }
    inflateEnd(&stream);
    // One whole gzip member and nothing after it.
    return result == Z_STREAM_END && stream.avail_in == 0;
}

bool WriteFileListFile(const std::string& path, const FileList& list, std::string& error) {
    // The plain text goes to a sibling file. It is deleted first, in case an earlier run left one,
    // and deleted again whether or not gzip succeeded.
    const std::string plain = path + ".text";
    const std::string text = FileListText(list);
    platform::DeleteFile(plain);
    const bool written = platform::WriteNewFile(plain, text.data(), text.size()) && GzipFile(plain, path, 9);
    platform::DeleteFile(plain);
    if (!written) error = "cannot write " + path;
    return written;
}

bool ReadFileListFile(const std::string& path, FileList& list, std::string& error) {
    std::string compressed, text;
    if (!platform::ReadFileBytes(path, compressed)) {
        error = "cannot read " + path;
        return false;
    }
    // The compressed size is checked before decompressing; the text limit is enforced inside
    // GunzipBytes.
    if (compressed.size() > kMaxFileListCompressed || !GunzipBytes(compressed, kMaxFileListText, text)) {
        error = path + ": not a gzip file of at most 64 MiB of text";
        return false;
    }
    if (!ParseFileList(text, list, error)) {
        error = path + ": " + error;
        return false;
    }
    return true;
}
