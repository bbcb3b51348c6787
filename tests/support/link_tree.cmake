# Builds the folder tree of the link tests at ROOT with real links made from the
# Linux side (cmake -P runs natively): under Wine they are what a Windows link
# or junction is to the program. Everything a link reaches lies in outside/,
# which the tests compare before and after, or in FAR, a folder outside the
# test's own (which is the program folder to a test).
if(NOT ROOT OR NOT FAR)
  message(FATAL_ERROR "ROOT and FAR are required")
endif()
file(REMOVE_RECURSE ${ROOT} ${FAR})
file(WRITE ${FAR}/pack/0000000D.png "far png")

function(put path text)
  file(WRITE ${ROOT}/${path} "${text}")
endfunction()
function(link path target)
  get_filename_component(parent ${ROOT}/${path} DIRECTORY)
  file(MAKE_DIRECTORY ${parent})
  file(CREATE_LINK ${ROOT}/${target} ${ROOT}/${path} SYMBOLIC)
endfunction()

# What the links lead to.
put(outside/secret.txt "name=outside secret\n")
put(outside/marker.txt "outside marker")
put(outside/order.txt "outside order")
put(outside/cheats.ini "outside cheats")
put(outside/movie.h264 "outside movie")
put(outside/dir/X.BIN "outside X")
put(outside/dir/0000000A.png "outside png")
put(outside/dir/textures.ini "[hashes]\n00000000000000000000000A=0000000A.png\n")
put(outside/pack/0000000C.png "outside pack png")

# Mods whose files, folders and markers are links.
put(mods/FileLinks/PSP_GAME/USRDIR/PLAIN.BIN "plain")
put(mods/FileLinks/PSP_GAME/USRDIR/aux.bin "a device name")
link(mods/FileLinks/PSP_GAME/USRDIR/HELLO.TXT outside/secret.txt)
link(mods/FileLinks/PSP_GAME/LINKED outside/dir)
link(mods/FileLinks/PSP_GAME/loop mods/FileLinks)
put(mods/FileLinks/movie/ok.h264 "movie")
link(mods/FileLinks/movie/opening.h264 outside/movie.h264)
link(mods/FileLinks/mod.txt outside/secret.txt)
put(mods/FileLinks/textures/0000000B.png "own png")
link(mods/FileLinks/textures/0000000A.png outside/dir/0000000A.png)
link(mods/FolderLinks/movie outside/dir)
link(mods/FolderLinks/textures outside/pack)
put(mods/FolderLinks/mod.txt "textures=lt\\mods\\Middle\\via\\pack\n")
file(MAKE_DIRECTORY ${ROOT}/mods/Middle)
file(CREATE_LINK ${FAR} ${ROOT}/mods/Middle/via SYMBOLIC)
put(mods/Middle/PSP_GAME/USRDIR/EDGE.BIN "middle")
link(mods/LinkedOff/disabled outside/marker.txt)
link(mods/LinkedOn/disabled.tmp outside/marker.txt)
link(mods/load_order.txt.tmp outside/order.txt)
# A mod folder that is itself a link: the player's own choice, used and confined to its target.
put(away/Elsewhere/PSP_GAME/USRDIR/EMPTY.BIN "elsewhere")
link(away/Elsewhere/PSP_GAME/USRDIR/HELLO.TXT outside/secret.txt)
link(mods/Elsewhere away/Elsewhere)

# Texture packs whose index, PNGs and folders are links.
put(pack_ini/textures.ini "[hashes]\n000000000000000000000001=inside.png\n000000000000000000000002=linked.png\n000000000000000000000003=via/0000000A.png\n000000000000000000000004=missing.png\n")
put(pack_ini/inside.png "inside")
link(pack_ini/linked.png outside/dir/0000000A.png)
link(pack_ini/via outside/dir)
link(pack_index_link/textures.ini outside/dir/textures.ini)
put(pack_index_link/0000000A.png "pack png")
put(pack_png/0000000B.png "pack png")
link(pack_png/0000000A.png outside/dir/0000000A.png)
link(pack_png/sub outside/pack)
link(pack_png/loop pack_png)

# Settings files that are links, or have a planted link beside them.
link(settings/cheats.ini outside/cheats.ini)
link(settings_tmp/cheats.ini.tmp outside/cheats.ini)
link(order_link/load_order.txt outside/order.txt)

# A mod whose entries carry names Windows opens as devices or rewrites, made
# from the Linux side (a Windows program cannot make them by these names).
put("names/mods/M/PSP_GAME/USRDIR/aux.bin" "device")
put("names/mods/M/PSP_GAME/COM1/x.bin" "device folder")
put("names/mods/M/PSP_GAME/USRDIR/con .txt" "device")
put("names/mods/M/PSP_GAME/USRDIR/name." "trailing dot")
put("names/mods/M/PSP_GAME/USRDIR/a:b" "stream")
put("names/mods/M/PSP_GAME/USRDIR/console.bin" "plain")
put("names/mods/M/movie/con.h264" "device")
put("names/mods/M/movie/intro.h264" "movie")
put("names/mods/AUX/PSP_GAME/USRDIR/x.bin" "a mod folder named as a device")
put("names/pack/COM1/0000000A.png" "a pack folder named as a device")
put("names/pack/ok/0000000B.png" "png")
