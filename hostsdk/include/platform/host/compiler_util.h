// Host utility library: number formatting.
#pragma once

extern "C" {
// Writes the shortest decimal text that reads back to value into text, which
// holds at least 256 bytes; zero-terminated. Returns the text's length.
int compiler_float_to_string(double value, char* text);
}
