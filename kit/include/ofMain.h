// Everything an application of the kit needs.
#pragma once

#include "ofAppRunner.h"
#include "ofBaseApp.h"
#include "ofConstants.h"
#include "ofDragInfo.h"
#include "ofImage.h"
#include "ofLog.h"
#include "ofMainLoop.h"
#include "ofMessage.h"
#include "ofUtils.h"
#include "ofWindowMode.h"
