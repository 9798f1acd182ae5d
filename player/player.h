// The offline player, as its users include it: the music driver and the FM driver on the chip
// without DOS (Rig), a tune played tick by tick, its samples with the tail rule, its register
// writes as chip logs or notes. Audio files are render_audio.h (library player_audio).
#pragma once
#include "player/chip_notes.h"
#include "player/play_tune.h"
#include "player/render_export.h"
#include "player/render_samples.h"
#include "player/rig.h"
