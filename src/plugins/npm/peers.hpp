#pragma once

#include "plugin/plugin.hpp"

namespace bramix::plugins::npm {

// Records, on each declared dependency, the peer requirements of the other entries (at their
// newest version, else their written text) that its own version does not satisfy. Pairs whose
// range or version is no npm range or version, and peers the manifest does not declare, are
// ignored. With a name given twice, the later entry of the list is the one tested.
void find_peer_conflicts(DependencyList& deps);

// Whether `latest` is admitted by `current`: node-semver satisfaction when both parse, else the
// two texts are equal.
bool admits(std::string_view current, std::string_view latest);

} // namespace bramix::plugins::npm
