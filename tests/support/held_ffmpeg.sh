# The body of a stand-in ffmpeg that the tests put in a resource folder: it runs the real
# ffmpeg, but holds some of its runs while the file "$release" is missing, so that a test
# can act in a state that a fast machine would otherwise pass through before the test
# sees it. The stand-in sets, then sources this file (bash):
#   real                the real ffmpeg
#   release             the file whose presence lets held runs go on
#   hold_renders        when not empty, a thumbnail render waits before it starts
#   hold_conversion_of  a file name: the conversion of the source of that name pauses at
#                       its first progress report, before the end of its output, and
#                       goes on once released
#   held                a file that holds the paused ffmpeg's process id while it is paused
# Anything else runs at once, as the real ffmpeg.

wait_for_release() {
  while [ ! -e "$release" ]; do sleep 0.05; done
}

# Whether the arguments are a conversion (progress reported on standard output) of the
# source named "$hold_conversion_of".
converts_held_source() {
  local previous='' arg converting='' named=''
  for arg in "$@"; do
    [ "$arg" = -progress ] && converting=1
    [ "$previous" = -i ] && [ "${arg##*/}" = "$hold_conversion_of" ] && named=1
    previous=$arg
  done
  [ -n "$converting" ] && [ -n "$named" ]
}

case " $* " in
  *" image2pipe "*) [ -n "${hold_renders:-}" ] && wait_for_release ;;
esac

if [ -z "${hold_conversion_of:-}" ] || [ -e "$release" ] || ! converts_held_source "$@"; then
  exec "$real" "$@"
fi

# ffmpeg's progress report passes through here on its way to the program. At the first
# report that is not the last, ffmpeg is stopped until the release. It ends with this
# shell: killed with the shell's process group on a cancel, and by its parent-death
# signal when the shell is killed alone (its own parent gone).
exec 5<&0
exec 6< <(exec setpriv --pdeathsig KILL -- "$real" "$@" <&5 5<&-)
ffmpeg=$!
exec 5<&-
paused=''
while IFS= read -r line <&6; do
  printf '%s\n' "$line"
  if [ -z "$paused" ] && [ "$line" = progress=continue ]; then
    paused=1
    kill -STOP "$ffmpeg"
    if [ -n "${held:-}" ]; then echo "$ffmpeg" > "$held"; fi
    wait_for_release
    if [ -n "${held:-}" ]; then rm -f "$held"; fi
    kill -CONT "$ffmpeg"
  fi
done
wait "$ffmpeg"
