// SPDX-License-Identifier: MIT
// The line store against its plain model (tests/pane/LineStoreModel.h), driven
// by the input eight bytes a write; then the interpreter on the input as
// terminal output, which must leave the same store fed whole as fed in two
// pieces cut anywhere (a character split across them included).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "Oracles.h"
#include "pane/LineStoreModel.h"
#include "pane/StoreDump.h"
#include "pane/TerminalInterpreter.h"

namespace {

using IoPane::fuzz::Check;
using IoPane::pane::Dump;
using IoPane::pane::LineStore;
using IoPane::pane::ModelCheck;
using IoPane::pane::TerminalInterpreter;

std::string Interpret(std::string_view first, std::string_view second, std::size_t rows) {
    LineStore store;
    store.SetMaximumLines(50);
    TerminalInterpreter interpreter(store);
    interpreter.SetEscapes(true);
    interpreter.SetRows(rows);
    interpreter.SetColumns(40);
    interpreter.Feed(first);
    interpreter.Feed(second);
    interpreter.FinishInput();
    return Dump(store);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    ModelCheck check;
    check.SetLongLines(size > 0 && data[0] == 0xFF);
    for (std::size_t at = 0; at < input.size(); at += 8) {
        check.Step(input.substr(at, 8));
        Check(check.Compare().empty());
    }
    if (size >= 2) {
        const std::size_t cut = data[0] % size;
        const std::size_t rows = data[1] % 5 + 1;
        Check(Interpret(input, {}, rows) ==
              Interpret(input.substr(0, cut), input.substr(cut), rows));
    }
    return 0;
}
