#pragma once

#include <QtGlobal>

#include <cstddef>
#include <cstdint>

// The entry point every fuzz target defines; libFuzzer calls it, and so does the plain corpus
// runner of ordinary builds.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

// A property that must hold for every input. A broken one aborts, so that libFuzzer keeps the
// input as a crash and the corpus run fails with the property's text.
#define FUZZ_CHECK(condition, what)                                                  \
    do {                                                                             \
        if (!(condition)) qFatal("fuzz property broken: %s [%s]", what, #condition); \
    } while (false)
