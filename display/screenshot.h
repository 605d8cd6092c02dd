#pragma once
// Screenshots of a display as text: the window's client area as 32-bit rows from the bottom
// row upwards (blue, green, red, and a fourth byte that carries nothing), zero-filled to a
// multiple of three bytes and encoded as base64 (RFC 4648 alphabet, no line breaks; thanks
// to the fill, never any '=' padding). The capture itself is displayRenderer::grab_screenshot.

#include <cstdint>
#include <string>
#include <vector>

// Four characters per three bytes. The input is meant to be a multiple of three bytes long;
// a shorter last group is encoded as if filled with zero bytes.
std::string base64_encode(std::vector<uint8_t> bytes);
