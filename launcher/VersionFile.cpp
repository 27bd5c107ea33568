/*
 * Reads version.xml into one version number and turns that number back into text or XML.
 * ReadLocalVersion opens the file exclusively and reads it whole into a NUL-ended buffer. It
 * parses the buffer with DOMReader and folds the three components fetched by ReadComponent into
 * one number. FormatVersion, MakeVersionXml and ParseVersionText all share one packing: two
 * decimal digits each for minor and build, with major above them.
 */
#include "launcher/VersionFile.h"

#include <cerrno>
#include <cstdio>
#include <new>
#include <vector>

#include "HttpDownload/DOMDocument.h"
#include "platform/Files.h"
#include "platform/Text.h"

namespace {

constexpr char kVersionFile[] = "./version.xml";

std::uint32_t ReadComponent(DOMReader& reader, const char* name) {
    const DOMElement* element = reader.FindElement(name);
    if (element == nullptr || !element->text) return 0;
    const auto value = static_cast<std::uint32_t>(platform::DecimalToInt32(*element->text));
    // A component of 123 becomes 23, so minor and build always fit the two digits the packing
    // gives them.
    return value > 99 ? value % 100 : value;
}

}  // namespace

std::uint32_t ReadLocalVersion() {
    platform::File file;
    int error = 0;
    // With shareExclusive the open fails while another process has the file open, and that case
    // returns 0 like any other open failure.
    if (!file.Open(kVersionFile, platform::File::modeRead | platform::File::shareExclusive | platform::File::typeBinary,
                   &error)) {
        // Only a missing file is recreated; any other open error leaves the file untouched.
        if (error == ENOENT) platform::WriteNewFile(kVersionFile, kDefaultVersionXml, kDefaultVersionXmlSize);
        return 0;
    }

    std::vector<char> bytes;
    try {
        const auto length = static_cast<std::uint32_t>(file.GetLength());
        // The extra zero byte ends the text for Parse, even when the loop stops before reading the
        // full length.
        bytes.assign(std::size_t(length) + 1, '\0');
        file.SeekToBegin();
        std::size_t got = 0;
        while (got < length) {
            const std::size_t n = file.Read(bytes.data() + got, length - got);
            // A file shorter than its reported length ends the loop; the unread bytes stay zero.
            if (n == 0) break;
            got += n;
        }
    } catch (const platform::FileError&) {
        return 0;  // an input/output error reads like a file that could not be opened
    } catch (const std::bad_alloc&) {
        return 0;
    }
    file.Close();

    DOMReader reader;
    reader.document.Parse(bytes.data());
    const std::uint32_t major = ReadComponent(reader, "major");
    const std::uint32_t minor = ReadComponent(reader, "minor");
    const std::uint32_t build = ReadComponent(reader, "build_number");
    // Example: major 2, minor 5, build 13 gives (2 × 100 + 5) × 100 + 13 = 20513.
    return (major * 100 + minor) * 100 + build;
}

std::string FormatVersion(std::uint32_t version) {
    const std::uint32_t major = version / 10000;
    char text[40];
    // Example: 20513 prints "2.5.13"; 513 has a major part of 0 and prints "1.5.13".
    std::snprintf(text, sizeof text, "%u.%u.%u", major == 0 ? 1u : major, (version / 100) % 100, version % 100);
    return text;
}

std::string MakeVersionXml(std::uint32_t version) {
    char text[160];
    std::snprintf(text, sizeof text,
                  "<?xml version=\"1.0\" encoding=\"UTF-8\"?><version><major>%u</major><minor>%u</minor>"
                  "<build_number>%u</build_number></version>",
                  version / 10000, (version / 100) % 100, version % 100);
    return text;
}

bool ParseVersionText(const std::string& text, std::uint32_t& number) {
    std::uint32_t parts[3];
    std::size_t at = 0;
    for (int i = 0; i < 3; ++i) {
        const std::size_t end = i < 2 ? text.find('.', at) : text.size();
        if (end == std::string::npos || end == at || end - at > 2) return false;
        parts[i] = 0;
        for (std::size_t k = at; k < end; ++k) {
            if (text[k] < '0' || text[k] > '9') return false;
            parts[i] = parts[i] * 10 + static_cast<std::uint32_t>(text[k] - '0');
        }
        at = end + 1;
    }
    // "2.5.13" gives 20513, the same number ReadLocalVersion makes from a file holding those
    // components.
    number = parts[0] * 10000 + parts[1] * 100 + parts[2];
    return true;
}
