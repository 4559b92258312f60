// Included from an include: found next to this file, not next to the effect.
#pragma once
#define WEIGHT_SUM 1.0
