// Display names of the host's device monikers:
//   "@device:sw:{category}\..."  software filters
//   "@device:cm:{category}\..."  class-manager devices
//   "@device:dmo:{clsid}{category}"  DMOs
#pragma once

#include "win32/types.h"

namespace hostbridge {

enum class MonikerKind { Other, Software, ClassManager, Dmo };

struct DisplayName {
    MonikerKind kind = MonikerKind::Other;
    bool hasFirst = false;  // the GUID right after the kind
    GUID first{};
    bool hasSecond = false;  // the GUID after it (dmo form)
    GUID second{};
};

DisplayName ParseDisplayName(const WCHAR* name);

// The category the name files its filter under; false for another form.
bool CategoryOf(const DisplayName& name, GUID* category);

}  // namespace hostbridge
