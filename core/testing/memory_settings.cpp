#include "core/testing/memory_settings.hpp"
