#pragma once

// The settings panels of the measurement tabs, in one include for the tab views.
#include "views/panels/Controls.h"
#include "views/panels/DeviceSettings.h"
#include "views/panels/IVSettings.h"
#include "views/panels/LifetimeSettings.h"
#include "views/panels/SaveDataSettings.h"
#include "views/panels/SettingsPanels.h"
#include "views/panels/System.h"
