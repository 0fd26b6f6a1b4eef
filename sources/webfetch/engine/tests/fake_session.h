// The scripted session of the test kit, under the names these tests use.
#pragma once

#include "testsupport/fake_session.h"

namespace wftest {
using testsupport::FakeSession;
using testsupport::SessionFactory;
using testsupport::SessionScript;
}  // namespace wftest
