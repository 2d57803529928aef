// The script reader: lines into words and strings, words into commands
// through the command table, and typed text into characters and keys.
#include "script/script_reader.h"

#include <strings.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

// The keys of the matrix by name: row 6 is ENTER, CLEAR, BREAK, the arrows
// and the space bar, row 7 the shifts and the Model 4's CTRL, CAPS and
// function keys.
const ScriptKey kScriptKeys[] = {
    {"ENTER", 0x60}, {"CLEAR", 0x61}, {"BREAK", 0x62}, {"UP", 0x63},
    {"DOWN", 0x64},  {"LEFT", 0x65},  {"RIGHT", 0x66}, {"SPACE", 0x67},
    {"SHIFT", 0x70}, {"RSHIFT", 0x71}, {"CTRL", 0x72}, {"CAPS", 0x73},
    {"F1", 0x74},    {"F2", 0x75},    {"F3", 0x76},
};
const size_t kScriptKeyCount = sizeof kScriptKeys / sizeof kScriptKeys[0];

const TypedEscape kTypedEscapes[] = {
    {'n', 0x60}, {'r', 0x60}, {'b', 0x62}, {'c', 0x61}, {'t', 0x66},
};
const size_t kTypedEscapeCount = sizeof kTypedEscapes / sizeof kTypedEscapes[0];

namespace {

// The keys of rows 0 to 5 in matrix order, one character per bit: a
// character's key for press and release.
constexpr const char* kMatrixRows[] = {"@ABCDEFG", "HIJKLMNO", "PQRSTUVW", "XYZ", "01234567", "89:;,-./"};

enum class Arg {
    TEXT,     // a word or a quoted string
    TYPED,    // the same with the key escapes
    SECONDS,  // a time in emulated seconds
    KEY,      // a key name or a character
    MEDIUM,   // disk0 to disk7, hard0 to hard3, cassette
    SWITCH,   // on or off
    STATUS,   // an exit status, 0 to 255
};

struct CommandRule {
    const char* name;
    ScriptOp op;
    Arg args[3];
    int required;  // arguments that must be there
    int count;     // arguments it takes at most
};

constexpr CommandRule kCommands[] = {
    {"wait", ScriptOp::WAIT, {Arg::TEXT, Arg::SECONDS}, 1, 2},
    {"waitnew", ScriptOp::WAIT_NEW, {Arg::TEXT, Arg::SECONDS}, 1, 2},
    {"type", ScriptOp::TYPE, {Arg::TYPED}, 1, 1},
    {"press", ScriptOp::PRESS, {Arg::KEY}, 1, 1},
    {"release", ScriptOp::RELEASE, {Arg::KEY}, 1, 1},
    {"run", ScriptOp::RUN, {Arg::SECONDS}, 1, 1},
    {"screen", ScriptOp::SCREEN, {}, 0, 0},
    {"screenshot", ScriptOp::SCREENSHOT, {Arg::TEXT}, 1, 1},
    {"insert", ScriptOp::INSERT, {Arg::MEDIUM, Arg::TEXT}, 2, 2},
    {"remove", ScriptOp::REMOVE, {Arg::MEDIUM}, 1, 1},
    {"turbo", ScriptOp::TURBO, {Arg::SWITCH}, 1, 1},
    {"realtime", ScriptOp::REALTIME, {Arg::SWITCH}, 1, 1},
    {"reset", ScriptOp::RESET, {}, 0, 0},
    {"print", ScriptOp::PRINT, {Arg::TEXT}, 1, 1},
    {"exit", ScriptOp::EXIT, {Arg::STATUS}, 0, 1},
};

struct MediumName {
    const char* prefix;
    ScriptMedium medium;
    int units;  // 0: the name stands alone, without a unit digit
};

constexpr MediumName kMedia[] = {
    {"disk", ScriptMedium::DISK, 8},
    {"hard", ScriptMedium::HARD, 4},
    {"cassette", ScriptMedium::CASSETTE, 0},
    {"tape", ScriptMedium::CASSETTE, 0},
};

struct Token {
    std::string text;
    bool quoted = false;
};

// Splits a line into words and quoted strings; a string keeps its
// backslashes for the argument's own reading.
bool split_line(const std::string& line, std::vector<Token>* tokens, std::string* why)
{
    size_t at = 0;
    while (at < line.size()) {
        const char c = line[at];
        if (c == ' ' || c == '\t' || c == '\r') {
            at++;
            continue;
        }
        if (c == '#') {
            return true;
        }
        Token token;
        if (c == '"') {
            token.quoted = true;
            at++;
            for (;;) {
                if (at >= line.size()) {
                    *why = "the string has no closing quote";
                    return false;
                }
                if (line[at] == '"') {
                    at++;
                    break;
                }
                if (line[at] == '\\' && at + 1 < line.size()) {
                    token.text += line[at++];
                }
                token.text += line[at++];
            }
            if (at < line.size() && line[at] != ' ' && line[at] != '\t' && line[at] != '\r') {
                *why = "a blank must follow the closing quote";
                return false;
            }
        } else {
            while (at < line.size() && line[at] != ' ' && line[at] != '\t' && line[at] != '\r') {
                token.text += line[at++];
            }
        }
        tokens->push_back(token);
    }
    return true;
}

bool is_control(unsigned char c)
{
    return c < 0x20 || c == 0x7F;
}

// A quoted string's \" and \\; no other escape belongs in a plain text.
bool read_plain_text(const Token& token, std::string* out, std::string* why)
{
    out->clear();
    for (size_t i = 0; i < token.text.size(); i++) {
        const char c = token.text[i];
        if (is_control(static_cast<unsigned char>(c))) {
            *why = "a text may not hold control characters";
            return false;
        }
        if (c == '\\' && token.quoted) {
            const char next = i + 1 < token.text.size() ? token.text[i + 1] : '\0';
            if (next != '"' && next != '\\') {
                *why = std::string("unknown escape \\") + (next ? std::string(1, next) : "") +
                       " (a text takes \\\" and \\\\ only)";
                return false;
            }
            i++;
            *out += next;
            continue;
        }
        *out += c;
    }
    return true;
}

int key_by_name(const std::string& name)
{
    for (size_t i = 0; i < kScriptKeyCount; i++) {
        if (strcasecmp(kScriptKeys[i].name, name.c_str()) == 0) {
            return kScriptKeys[i].action;
        }
    }
    return -1;
}

int key_of_character(char c)
{
    if (c >= 'a' && c <= 'z') {
        c = static_cast<char>(c - 'a' + 'A');
    }
    for (int row = 0; row < 6; row++) {
        const char* found = strchr(kMatrixRows[row], c);
        if (c && found) {
            return row * 16 + static_cast<int>(found - kMatrixRows[row]);
        }
    }
    return c == ' ' ? 0x67 : -1;
}

void add_text(std::vector<TypedPiece>* out, char c)
{
    if (out->empty() || out->back().key >= 0) {
        out->push_back(TypedPiece{});
    }
    out->back().text += c;
}

void add_key(std::vector<TypedPiece>* out, int action)
{
    out->push_back(TypedPiece{"", action});
}

// One escape at text[*at] (just past the backslash).
bool read_escape(const std::string& text, size_t* at, std::vector<TypedPiece>* out, std::string* why)
{
    if (*at >= text.size()) {
        *why = "the text ends in a lone backslash (\\\\ types one)";
        return false;
    }
    const char c = text[(*at)++];
    if (c == '\\' || c == '"') {
        add_text(out, c);
        return true;
    }
    for (size_t i = 0; i < kTypedEscapeCount; i++) {
        if (kTypedEscapes[i].letter == c) {
            add_key(out, kTypedEscapes[i].action);
            return true;
        }
    }
    if (c == '{') {
        const size_t close = text.find('}', *at);
        if (close == std::string::npos) {
            *why = "\\{ has no closing }";
            return false;
        }
        const std::string name = text.substr(*at, close - *at);
        const int action = key_by_name(name);
        if (action < 0) {
            *why = "there is no key " + name + " (the keys are ENTER, CLEAR, BREAK, UP, DOWN, LEFT, RIGHT, "
                   "SPACE, SHIFT, RSHIFT, CTRL, CAPS, F1, F2 and F3)";
            return false;
        }
        *at = close + 1;
        add_key(out, action);
        return true;
    }
    *why = std::string("unknown escape \\") + c +
           " (the escapes are \\n or \\r ENTER, \\b BREAK, \\c CLEAR, \\t RIGHT, \\{KEY}, \\\\ and \\\")";
    return false;
}

bool read_typed(const std::string& text, std::vector<TypedPiece>* out, std::string* why)
{
    out->clear();
    size_t at = 0;
    while (at < text.size()) {
        const char c = text[at++];
        if (c == '\\') {
            if (!read_escape(text, &at, out, why)) {
                return false;
            }
        } else if (c == '\n') {
            add_key(out, 0x60);
        } else if (is_control(static_cast<unsigned char>(c)) && c != '\t') {
            *why = "typed text may not hold control characters (\\n is ENTER)";
            return false;
        } else {
            add_text(out, c);
        }
    }
    return true;
}

// Digits with an optional fraction: no sign, no exponent, nothing after.
bool read_seconds(const std::string& word, double* seconds)
{
    size_t digits = 0;
    size_t dots = 0;
    for (char c : word) {
        if (c >= '0' && c <= '9') {
            digits++;
        } else if (c == '.') {
            dots++;
        } else {
            return false;
        }
    }
    if (digits == 0 || dots > 1 || word.size() > 20) {
        return false;
    }
    *seconds = strtod(word.c_str(), nullptr);
    return std::isfinite(*seconds) && *seconds <= kScriptMaxSeconds;
}

bool read_status(const std::string& word, int* status)
{
    if (word.empty() || word.size() > 3 || word.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    *status = atoi(word.c_str());
    return *status <= 255;
}

bool read_medium(const std::string& word, ScriptCommand* command)
{
    for (const MediumName& medium : kMedia) {
        const size_t length = strlen(medium.prefix);
        if (strncasecmp(word.c_str(), medium.prefix, length) != 0) {
            continue;
        }
        const std::string rest = word.substr(length);
        if (medium.units == 0 && rest.empty()) {
            command->medium = medium.medium;
            command->unit = 0;
            return true;
        }
        if (medium.units > 0 && rest.size() == 1 && rest[0] >= '0' && rest[0] < '0' + medium.units) {
            command->medium = medium.medium;
            command->unit = rest[0] - '0';
            return true;
        }
    }
    return false;
}

bool read_argument(Arg kind, const Token& token, ScriptCommand* command, std::string* why)
{
    const std::string& word = token.text;
    switch (kind) {
    case Arg::TEXT:
        return read_plain_text(token, &command->text, why);
    case Arg::TYPED:
        return read_typed(word, &command->typed, why);
    case Arg::SECONDS:
        if (!read_seconds(word, &command->seconds)) {
            *why = "\"" + word + "\" is not a time in seconds (such as 5 or 0.5, at most 1000000)";
            return false;
        }
        return true;
    case Arg::KEY:
        command->number = trs_script_key_named(word);
        if (command->number < 0) {
            *why = "there is no key \"" + word + "\" (a letter, a digit, one of @:;,-./ or a key name such as "
                   "ENTER, BREAK, CLEAR, UP, SHIFT)";
            return false;
        }
        return true;
    case Arg::MEDIUM:
        if (!read_medium(word, command)) {
            *why = "there is no drive \"" + word + "\" (disk0 to disk7, hard0 to hard3, cassette)";
            return false;
        }
        return true;
    case Arg::SWITCH:
        if (strcasecmp(word.c_str(), "on") == 0 || strcasecmp(word.c_str(), "off") == 0) {
            command->number = strcasecmp(word.c_str(), "on") == 0;
            return true;
        }
        *why = "\"" + word + "\" is neither on nor off";
        return false;
    case Arg::STATUS:
        if (!read_status(word, &command->number)) {
            *why = "\"" + word + "\" is not an exit status (0 to 255)";
            return false;
        }
        return true;
    }
    return false;
}

const CommandRule* rule_named(const std::string& name)
{
    for (const CommandRule& rule : kCommands) {
        if (strcasecmp(rule.name, name.c_str()) == 0) {
            return &rule;
        }
    }
    return nullptr;
}

std::string command_names()
{
    std::string names;
    for (const CommandRule& rule : kCommands) {
        names += names.empty() ? "" : ", ";
        names += rule.name;
    }
    return names;
}

bool read_command(const std::vector<Token>& tokens, ScriptCommand* command, std::string* why)
{
    const Token& name = tokens[0];
    const CommandRule* rule = name.quoted ? nullptr : rule_named(name.text);
    if (!rule) {
        *why = "unknown command \"" + name.text + "\" (the commands are " + command_names() + ")";
        return false;
    }
    command->op = rule->op;
    const bool waits = rule->op == ScriptOp::WAIT || rule->op == ScriptOp::WAIT_NEW;
    command->seconds = waits ? kScriptDefaultWait : 0;
    const int given = static_cast<int>(tokens.size()) - 1;
    if (given < rule->required || given > rule->count) {
        *why = std::string(rule->name) + " takes " +
               (rule->required == rule->count ? std::to_string(rule->count)
                                              : std::to_string(rule->required) + " to " + std::to_string(rule->count)) +
               (rule->count == 1 ? " argument" : " arguments") + ", not " + std::to_string(given);
        return false;
    }
    for (int i = 0; i < given; i++) {
        if (!read_argument(rule->args[i], tokens[static_cast<size_t>(i) + 1], command, why)) {
            return false;
        }
    }
    const bool names_something = rule->op == ScriptOp::WAIT || rule->op == ScriptOp::WAIT_NEW ||
                                 rule->op == ScriptOp::SCREENSHOT || rule->op == ScriptOp::INSERT;
    if (names_something && command->text.empty()) {
        *why = std::string(rule->name) + " needs a text that is not empty";
        return false;
    }
    return true;
}

}  // namespace

int trs_script_key_named(const std::string& name)
{
    if (name.size() == 1) {
        return key_of_character(name[0]);
    }
    return key_by_name(name);
}

bool trs_script_read_typed(const std::string& text, std::vector<TypedPiece>* out, std::string* error)
{
    return read_typed(text, out, error);
}

bool trs_script_read(const char* text, size_t size, std::vector<ScriptCommand>* out, ScriptError* error)
{
    out->clear();
    if (size > kScriptMaxBytes) {
        *error = {0, "the script is longer than " + std::to_string(kScriptMaxBytes) + " bytes"};
        return false;
    }
    if (memchr(text, '\0', size)) {
        *error = {0, "the script holds a NUL byte: it is not a text file"};
        return false;
    }
    // Editors on some hosts begin a UTF-8 text with a byte-order mark, which
    // no one sees.
    static const char kByteOrderMark[] = "\xEF\xBB\xBF";
    size_t start = size >= 3 && memcmp(text, kByteOrderMark, 3) == 0 ? 3 : 0;
    int line_number = 0;
    while (start < size) {
        const char* end = static_cast<const char*>(memchr(text + start, '\n', size - start));
        const size_t length = end ? static_cast<size_t>(end - (text + start)) : size - start;
        const std::string line(text + start, length);
        start += length + 1;
        line_number++;
        std::vector<Token> tokens;
        std::string why;
        if (!split_line(line, &tokens, &why)) {
            *error = {line_number, why};
            out->clear();
            return false;
        }
        if (tokens.empty()) {
            continue;
        }
        ScriptCommand command;
        command.line = line_number;
        if (!read_command(tokens, &command, &why)) {
            *error = {line_number, why};
            out->clear();
            return false;
        }
        out->push_back(command);
    }
    return true;
}
