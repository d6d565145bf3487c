# The dashboard page is stitched from the files of this folder, part by part in the order below,
# into the one self-contained page carried inside the program as "web/index.html".
#
# To add a group: put its files here and its name in this list (groups in group-bar order). For a
# name N the build takes whichever of these exist, at least one:
#   N.css         into the page's one <style>
#   N.top.html    into the quick-controls strip between the header and the tabs
#   N.html        into the Monitor tab's panel grid: <div class="panel" data-group="<group id>">...
#   N.after.html  after the Monitor tab (the Profiles tab, dialogs)
#   N.js          into the page's one <script>; start-up loaders register with atStart(place, fn)
# document.html is the frame they go into. A file here that no name claims stops the build.
set(TX_DASHBOARD_PARTS
  shared       # token wrapper, helpers, toast, rows, switch reads; first, every script uses it
  frame        # palette and frame styles, themes, navigation, header
  quick        # quick controls and notices between the header and the tabs
  gauge        # the ring gauge the Live group draws
  advice       # helpers of the advice groups below: text rows, advice lists, fields and button rows
  live
  inventory
  ultrawide
  aim
  controller
  tune
  fps
  boost
  tools        # TUNING TOOLS panel of the Boost group
  drivers
  mods
  profiles     # the Profiles tab
  boot         # start-up; last
)
