// What every vlds subcommand shares: its arguments, usage errors and JSON output.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vlds {

using Args = std::vector<std::string>;

// Exit codes of every subcommand.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;

// One subcommand: its name, what it runs, its line(s) in "vlds --help", and the text of
// "vlds NAME --help" (null: the usage line).
struct Subcommand {
    const char* name;
    int (*run)(Args);
    const char* usage;
    const char* help = nullptr;
};

// Runs a subcommand under the rules every subcommand keeps:
//   - "--help" anywhere among its arguments prints its help on the standard output (exit 0);
//   - with "--json", the standard output holds exactly one JSON document: the one the command
//     hands to PrintJson. Whatever else is written to the standard output meanwhile (the
//     libraries' messages) goes to the standard error, and a command that ends without a
//     document (a usage error, a failure before its result) gets {"error": its last message}.
//   - messages (Message, UsageError) go to the standard error.
int RunSubcommand(const Subcommand& command, Args args);

// Prints the command's JSON document on the standard output (only the first one counts).
void PrintJson(const std::string& document);
// Prints "vlds: message" on stderr; it is also the "error" of a JSON document the command
// does not print itself.
void Message(const std::string& message);
// Message, and returns kExitUsage.
int UsageError(const std::string& message);

// Takes a flag out of args; true when it was there.
bool TakeFlag(Args& args, std::string_view flag);
// Takes "--name VALUE" out of args. False when the option is absent; sets missingValue when
// the option is the last argument.
bool TakeOption(Args& args, std::string_view name, std::string& value, bool& missingValue);
// The first argument that still starts with "-", or empty when none does.
std::string FirstUnknownOption(const Args& args);

// While it lives, what the libraries write on the standard output (the XML parser's
// messages) goes to the standard error, so that the tool's own output stays clean.
class StdoutToStderr {
public:
    StdoutToStderr();
    ~StdoutToStderr();
    StdoutToStderr(const StdoutToStderr&) = delete;
    StdoutToStderr& operator=(const StdoutToStderr&) = delete;
    // The descriptor of the real standard output meanwhile.
    int SavedStdout() const { return m_saved; }

private:
    int m_saved;
};

// A JSON string literal for a byte string (quotes, backslashes and control bytes escaped).
std::string JsonString(std::string_view text);

// A JSON array of values that are JSON texts already (objects, arrays, JsonString literals).
std::string JsonArray(const std::vector<std::string>& values);
// A JSON array of byte strings.
std::string JsonStrings(const std::vector<std::string>& texts);

// Builds one JSON object, keys in the order they are added.
class JsonObject {
public:
    JsonObject& Add(std::string_view key, std::string_view value);
    JsonObject& Add(std::string_view key, const char* value) { return Add(key, std::string_view(value)); }
    JsonObject& Add(std::string_view key, std::int64_t value);
    JsonObject& Add(std::string_view key, bool value);
    JsonObject& AddRaw(std::string_view key, std::string_view json);
    std::string Text() const { return "{" + m_body + "}"; }

private:
    void Key(std::string_view key);
    std::string m_body;
};

}  // namespace vlds
