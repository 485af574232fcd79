// SPDX-License-Identifier: MIT
#include "platform/io/TextWriter.h"

namespace IoPane::platform::io {

void TextWriter::WriteLine(std::string_view text) {
    Write(text);
    Write(NewLine);
}

}  // namespace IoPane::platform::io
