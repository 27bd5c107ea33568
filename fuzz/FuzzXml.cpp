// Parses any bytes as an XML document and looks up the paths the launcher uses.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "HttpDownload/DOMDocument.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The parser's messages would drown the fuzzer's own output.
    std::freopen("/dev/null", "w", stdout);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);  // cut at a NUL by Parse
    DOMReader reader;
    reader.document.Parse(text.c_str());
    for (const char* path : {"major", "minor", "build_number", "/patch/file_name", "/patch/blocks_md5", "\\a//b/",
                             "/", ""}) {
        if (const DOMElement* e = reader.FindElement(path)) {
            volatile std::size_t sink = e->name.size() + (e->text ? e->text->size() : 0) + e->attributes.size();
            (void)sink;
        }
    }
    return 0;
}
