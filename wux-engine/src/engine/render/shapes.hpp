#pragma once
// Primitive meshes for debug shapes and markers: indexed triangles with
// outward normals, centred on the origin, Y up. Cylinders, capsules and cones
// stand along Y (a cone's tip at +Y); a torus lies flat in the XZ plane.
#include "engine/render/mesh.hpp"

namespace wux::engine::shapes {

Mesh sphere(float radius, std::uint32_t sectors = 24, std::uint32_t stacks = 16);
Mesh cuboid(float x, float y, float z);
// `length` is the straight part between the two half spheres.
Mesh capsule(float radius, float length, std::uint32_t sectors = 24, std::uint32_t rings = 8);
Mesh cylinder(float radius, float height, std::uint32_t sectors = 24);
Mesh cone(float radius, float height, std::uint32_t sectors = 24);
// `tube` is the radius of the ring's cross-section, `ring` that of its centre line.
Mesh torus(float tube, float ring, std::uint32_t sectors = 32, std::uint32_t sides = 12);

}  // namespace wux::engine::shapes
