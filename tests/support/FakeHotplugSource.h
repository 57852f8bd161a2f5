#pragma once
// A hot-plug source the test drives: announce() is a device arriving or leaving.

#include "serial/hotplug/HotplugSource.h"

namespace lumarc::test {

class FakeHotplugSource : public HotplugSource {
    Q_OBJECT
  public:
    void watchPath(const QString& path) override { watched = path; }
    void announce() { Q_EMIT devicesChanged(); }

    QString watched;
};

}  // namespace lumarc::test
