// A real port that does not open (a device path that does not exist: no
// serial device is touched).
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <memory>
#include <string>
#include <vector>

#include "acquisition/portinc.h"
#include "acquisition/sampler.h"
#include "acquisition/serial_port.h"
#include "support/lines_environment.h"

namespace {

using Endpoints = testing_support::LinesTest;

// Points COM1 at a path inside a fresh temporary directory where nothing was created, then opens
// and reads it three times. Samples and DSR must read 0 each time, while the failure reporter
// collects a single message.
TEST_F(Endpoints, ARealPortThatDoesNotOpenIsToldOnceAndReadsInactive) {
    QTemporaryDir dir;
    const std::string device = QDir(dir.path()).filePath(QStringLiteral("ttyNone")).toStdString();
    std::vector<std::string> told;
    acquisition::SetFailureReporter([&](const std::string& m) { told.push_back(m); });
    auto port = std::make_shared<acquisition::SerialPortEndpoint>(device);
    acquisition::SetEndpoint(1, port);

    // Repeating the open shows that the report is given once for the endpoint, not once for each
    // attempt or each failing read.
    for (int reopen = 0; reopen < 3; ++reopen) {
        PORTINC::OPENCOM("com1:9600,N,8,1");
        PORTINC::TXD(1);
        EXPECT_EQ(acquisition::ReadSample(-1), 0);
        EXPECT_EQ(PORTINC::DSR(), 0);
        EXPECT_FALSE(port->IsOpen());
    }
    ASSERT_EQ(told.size(), 1u);
    EXPECT_NE(told[0].find("COM1"), std::string::npos) << told[0];
    EXPECT_NE(told[0].find(device), std::string::npos) << told[0];
}

} // namespace
