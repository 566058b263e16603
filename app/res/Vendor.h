// Who ships the programs, for the version information of setup.exe and instarc.exe.
#pragma once
#define VENDOR_COMPANY "SolvaMirent"
#define VENDOR_COPYRIGHT "Copyright (C) 2026 SolvaMirent"
