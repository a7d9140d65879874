# The manual pages as the Windows ZIP carries them: what a Windows board has
# no use for (man, packages, cron, systemd, /srv paths) is left out, and the
# lines the pages keep as comments for Windows take its place.
/^\.\\" Not in the Windows text {$/,/^\.\\" }$/d
s/^\.\\"W //
