// libFuzzer target of the script reader: the input is a script (first byte
// even) or a -type text (odd). A script either reads whole, each command
// on a line of its own in order, of an op the reader makes, with a time
// within its bounds and a number its command allows, or fails with a
// message and a line within the text; typed text gives keys of the matrix
// or text that is not empty.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "script/script_reader.h"

namespace {

int lines_in(const std::string& text)
{
    int lines = 1;
    for (char c : text) {
        lines += c == '\n';
    }
    return lines;
}

void check_command(const ScriptCommand& command)
{
    if (command.op > ScriptOp::EXIT) {
        abort();  // the launcher's own steps never come from a script
    }
    if (!std::isfinite(command.seconds) || command.seconds < 0 || command.seconds > kScriptMaxSeconds) {
        abort();
    }
    switch (command.op) {
    case ScriptOp::PRESS:
    case ScriptOp::RELEASE:
        if (command.number < 0 || command.number > 0x7F) {
            abort();
        }
        break;
    case ScriptOp::EXIT:
        if (command.number < 0 || command.number > 255) {
            abort();
        }
        break;
    case ScriptOp::TURBO:
    case ScriptOp::REALTIME:
        if (command.number != 0 && command.number != 1) {
            abort();
        }
        break;
    case ScriptOp::WAIT:
    case ScriptOp::WAIT_NEW:
    case ScriptOp::SCREENSHOT:
    case ScriptOp::INSERT:
        if (command.text.empty()) {
            abort();
        }
        break;
    default:
        break;
    }
}

void check_typed(const std::vector<TypedPiece>& pieces)
{
    for (const TypedPiece& piece : pieces) {
        if (piece.key > 0x7F || (piece.key < 0 && piece.text.empty())) {
            abort();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) {
        return 0;
    }
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    if (data[0] & 1) {
        std::vector<TypedPiece> pieces;
        std::string why;
        if (trs_script_read_typed(text, &pieces, &why)) {
            check_typed(pieces);
        } else if (why.empty()) {
            abort();
        }
        return 0;
    }
    std::vector<ScriptCommand> commands;
    ScriptError fault;
    const int lines = lines_in(text);
    if (!trs_script_read(text.data(), text.size(), &commands, &fault)) {
        if (fault.message.empty() || fault.line < 0 || fault.line > lines || !commands.empty()) {
            abort();
        }
        return 0;
    }
    int last = 0;
    for (const ScriptCommand& command : commands) {
        if (command.line <= last || command.line > lines) {
            abort();
        }
        last = command.line;
        check_command(command);
        check_typed(command.typed);
    }
    return 0;
}
