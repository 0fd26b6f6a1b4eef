// Result codes of the reader, with their Windows values, so that the splitter
// can hand them on unchanged without this library depending on the COM layer.
#pragma once

#include <win32/types.h>

constexpr HRESULT MXF_S_OK = 0;
constexpr HRESULT MXF_E_FAIL = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT MXF_E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
