// Early return of a failed Status inside the engine's walkers and visitors.
#pragma once

#define LORVEX_TRY(expression)                                                                            \
  do {                                                                                                    \
    if (auto lorvexStatus_ = (expression); !lorvexStatus_) return std::unexpected(lorvexStatus_.error()); \
  } while (0)
