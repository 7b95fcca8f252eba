// The serial lines as at start-up around a test: no port open, nothing
// hanging on a port, no failure told yet and no reporter, and no seam of the
// acquisition or the runtime replaced. Put back the same way when the test ends.
#pragma once

#include <gtest/gtest.h>

#include "acquisition/portinc.h"
#include "acquisition/seams.h"
#include "runtime/seams.h"

namespace testing_support {

class LinesEnvironment {
  public:
    LinesEnvironment() { Reset(); }
    ~LinesEnvironment() { Reset(); }
    LinesEnvironment(const LinesEnvironment&) = delete;
    LinesEnvironment& operator=(const LinesEnvironment&) = delete;

  private:
    static void Reset() {
        acquisition::ResetLines();
        acquisition::SetFailureReporter(nullptr);
        rt::seams::ResetAll();
        acquisition::seams::ResetAll();
    }
};

// The fixture of the line-level tests.
class LinesTest : public ::testing::Test {
  private:
    LinesEnvironment lines_;
};

} // namespace testing_support
