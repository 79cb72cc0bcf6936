// tests/support/TestPaths.h — where the tests find the built programs and the
// project's default data.
#pragma once
#include <string>

inline std::string VoxeldBinary() { return VOXELD_BINARY; }
inline std::string VoxelmapBinary() { return VOXELMAP_BINARY; }
inline std::string SourceDir() { return VOXELD_SOURCE_DIR; }
