#pragma once

// The settings panels of the measurement tabs, in one include for the tab views.
#include "views/Controls.h"
#include "views/DeviceSettings.h"
#include "views/IVSettings.h"
#include "views/LifetimeSettings.h"
#include "views/SaveDataSettings.h"
#include "views/SettingsPanels.h"
#include "views/System.h"
