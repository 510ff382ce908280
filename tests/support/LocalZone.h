#pragma once

namespace TestSupport {

// Makes UTC the process's local time zone, for tests whose expected time labels are local times. Call it
// before anything reads the zone, from the initialiser of a global; returns true.
bool useUtcAsLocalZone();

} // namespace TestSupport
