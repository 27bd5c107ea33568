/*
 * Runs vlds subcommands and gives them shared argument parsing and JSON output. RunSubcommand
 * answers --help itself. For --json it resets g_json and, with StdoutToStderr, sends descriptor 1
 * to the standard error while the command runs. Only the document handed to PrintJson then reaches
 * the real output, written through the saved descriptor. Message records the last message, which
 * becomes the error document when the command prints none. JsonString, JsonArray and JsonObject
 * build documents as plain text.
 */
#include "Cli.h"

#include <algorithm>
#include <cstdio>
#include <iostream>

#include <unistd.h>

#include "platform/Files.h"

namespace vlds {

namespace {

// The running subcommand's JSON output: the real standard output while the descriptor 1 points
// at the standard error, whether a document was printed, and the last message.
struct JsonState {
    bool active = false;
    // -1 while no JSON run is active.
    int out = -1;
    // Set by the first PrintJson; later documents are dropped.
    bool printed = false;
    std::string lastMessage;
};
JsonState g_json;

}  // namespace

int RunSubcommand(const Subcommand& command, Args args) {
    // --help is checked before --json, so it wins even with --json, and the help goes to the
    // unredirected standard output.
    if (std::find(args.begin(), args.end(), "--help") != args.end()) {
        std::cout << (command.help != nullptr ? command.help : std::string("usage: vlds ") + command.usage + "\n");
        return kExitOk;
    }
    // Clears a previous run's printed flag and message so they cannot affect this run.
    g_json = JsonState{};
    // --json stays in args; each command must take it out itself.
    if (std::find(args.begin(), args.end(), "--json") == args.end()) return command.run(std::move(args));
    int code;
    {
        const StdoutToStderr redirect;
        g_json.active = true;
        g_json.out = redirect.SavedStdout();
        code = command.run(std::move(args));
        // Flushed while descriptor 1 still points at the standard error, so buffered command text
        // cannot land in the JSON output after the redirect ends.
        std::cout.flush();
        // Printed inside the scope, while g_json.out is still the saved descriptor.
        if (!g_json.printed)
            PrintJson(JsonObject().Add("error", g_json.lastMessage.empty() ? "failed" : g_json.lastMessage).Text());
    }
    // Reset so that a PrintJson outside a run writes to std::cout.
    g_json = JsonState{};
    return code;
}

void PrintJson(const std::string& document) {
    if (g_json.printed) return;
    g_json.printed = true;
    if (!g_json.active) {
        std::cout << document << '\n';
        return;
    }
    // Written to the saved descriptor directly, because std::cout now ends on the standard error.
    const std::string line = document + "\n";
    platform::WriteAll(g_json.out, line.data(), line.size());
}

void Message(const std::string& message) {
    std::cerr << "vlds: " << message << '\n';
    g_json.lastMessage = message;
}

int UsageError(const std::string& message) {
    Message(message);
    return kExitUsage;
}

// Only the first occurrence is removed; a repeated flag stays, and FirstUnknownOption then reports
// it.
bool TakeFlag(Args& args, std::string_view flag) {
    const auto it = std::find(args.begin(), args.end(), flag);
    if (it == args.end()) return false;
    args.erase(it);
    return true;
}

bool TakeOption(Args& args, std::string_view name, std::string& value, bool& missingValue) {
    const auto it = std::find(args.begin(), args.end(), name);
    if (it == args.end()) return false;
    if (it + 1 == args.end()) {
        missingValue = true;
        args.erase(it);
        return true;
    }
    // The value is taken as it is, even when it starts with '-': ["--timeout", "--json"] gives the
    // value "--json".
    value = *(it + 1);
    args.erase(it, it + 2);
    return true;
}

std::string FirstUnknownOption(const Args& args) {
    for (const auto& a : args)
        if (a.size() > 1 && a[0] == '-') return a;
    return {};
}

StdoutToStderr::StdoutToStderr() {
    // Both the C++ and C buffers are flushed first, so text written earlier still reaches the real
    // output.
    std::cout.flush();
    std::fflush(stdout);
    m_saved = ::dup(STDOUT_FILENO);
    ::dup2(STDERR_FILENO, STDOUT_FILENO);
}

StdoutToStderr::~StdoutToStderr() {
    std::fflush(stdout);
    // Restores only when the dup succeeded.
    if (m_saved >= 0) {
        ::dup2(m_saved, STDOUT_FILENO);
        ::close(m_saved);
    }
}

std::string JsonString(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned char>(c));
                out += escaped;
            } else {
                out += c;
            }
        }
    }
    return out + "\"";
}

std::string JsonArray(const std::vector<std::string>& values) {
    std::string array;
    // Comma-separated; an empty vector gives [].
    for (const std::string& value : values) array += (array.empty() ? "" : ", ") + value;
    return "[" + array + "]";
}

std::string JsonStrings(const std::vector<std::string>& texts) {
    std::vector<std::string> values;
    for (const std::string& text : texts) values.push_back(JsonString(text));
    return JsonArray(values);
}

void JsonObject::Key(std::string_view key) {
    // A comma goes before every key except the first, which is known by the empty body; duplicate
    // keys are not checked.
    if (!m_body.empty()) m_body += ", ";
    m_body += JsonString(key);
    m_body += ": ";
}

JsonObject& JsonObject::Add(std::string_view key, std::string_view value) {
    Key(key);
    m_body += JsonString(value);
    return *this;
}

JsonObject& JsonObject::Add(std::string_view key, std::int64_t value) {
    Key(key);
    m_body += std::to_string(value);
    return *this;
}

JsonObject& JsonObject::Add(std::string_view key, bool value) {
    Key(key);
    m_body += value ? "true" : "false";
    return *this;
}

JsonObject& JsonObject::AddRaw(std::string_view key, std::string_view json) {
    Key(key);
    m_body += json;
    return *this;
}

}  // namespace vlds
