# The simulator's rooms, bottom to top, and what each may use: the rooms below it (its files
# include only their face headers, sim/ROOM/ROOM.h, and its target links them) and the
# project's other parts: host (the stand-in host and its peers, host/) and core (the plug-ins'
# shared headers, core/). This table is the one place that says it: sim/CMakeLists.txt makes
# the link lines from it and sim/check_rooms.cmake (a test) holds every file to it.
set(KRTA_SIM_ROOMS text platform scenario scene aircraft trace run outputs programs)
set(KRTA_SIM_USES_text "")
set(KRTA_SIM_USES_platform text)
set(KRTA_SIM_USES_scenario text core)
set(KRTA_SIM_USES_scene text platform host)
set(KRTA_SIM_USES_aircraft scene)
set(KRTA_SIM_USES_trace text scene host)
set(KRTA_SIM_USES_run text platform scenario scene aircraft host core)
set(KRTA_SIM_USES_outputs text platform scenario scene trace run host core)
# The one room whose files may ask which platform they are built for (_WIN32).
set(KRTA_SIM_PLATFORM_ROOM platform)
set(KRTA_SIM_USES_programs text platform scenario scene aircraft trace run outputs host core)
