#pragma once
// The monsters of the current level.
//
// Only the level's bookkeeping resource exists yet, so that a level change
// can drop it; the monsters come with their own issue and fill it in.
namespace wux::monsters {

// The current level's monster bookkeeping; removed at every level change and
// made again by the monsters' set-up for the new level.
struct MonsterLevel {};

}  // namespace wux::monsters
