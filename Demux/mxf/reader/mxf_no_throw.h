// Runs one reader operation so that no exception leaves the library: the
// containers and strings the metadata fills can only fail by running out of
// memory (or by asking for more than a vector can hold).
#pragma once

#include "mxfreader/mxf_result.h"

#include <new>
#include <stdexcept>

template <class Operation>
HRESULT MxfNoThrow(Operation&& operation) noexcept {
    try {
        return operation();
    } catch (const std::bad_alloc&) {
        return MXF_E_OUTOFMEMORY;
    } catch (const std::length_error&) {
        return MXF_E_OUTOFMEMORY;
    }
}
