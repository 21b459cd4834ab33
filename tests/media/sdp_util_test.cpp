#include <gtest/gtest.h>

#include "media/sdp_util.h"
