// SPDX-License-Identifier: MIT
// The former name of platform/io/TextWriterStream.h, which holds
// TextWriterStream and its TextWriterStreamBuf; kept so that hosts that
// include it still build.
#pragma once

#include "platform/io/TextWriterStream.h"
