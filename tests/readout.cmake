# Reading values off the plots: the nearest-point search against a walk over every point, and
# the readout on both plots offscreen (hover, pinned markers, "Reset View", dragging).
lumivar_add_test(tst_nearestpoint LABELS unit SOURCES tst_nearestpoint.cpp LIBS lumivar_ui)
lumivar_add_test(tst_plotreadout LABELS gui SOURCES tst_plotreadout.cpp LIBS lumivar_ui)
