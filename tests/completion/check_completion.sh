#!/usr/bin/env bash
# check_completion.sh KRAVEL WRITE_COMPLETIONS COMPLETIONS_DIR WORK_DIR
#
# Runs the bash completion function as bash would on a command line, fish's
# own completion engine on its script, and zsh's completion system in an
# interactive zsh on a pseudo-terminal. Options that are not in the program yet are passed over, so the
# value rules may stand before their options land.
set -uo pipefail
export LC_ALL=C
kravel=$1 writer=$2 scripts=$3 work=$4
here=$(cd "$(dirname "$0")" && pwd)
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

"$writer" --check || fail "an option that takes a value has no completion rule"

# Every spelling of every option, as the help text shows it.
help_options=$("$kravel" --help | grep -E '^ +(-[a-zA-Z0-9], )?--' | sed -E 's/^ +//; s/  .*//' |
               grep -oE -- '(^|[ ,])--?[a-zA-Z0-9][-a-zA-Z0-9]*' | tr -d ' ,' | sort)
[ -n "$help_options" ] || fail "no options found in kravel --help"
has_option() { grep -qxF -- "$1" <<< "$help_options"; }

rm -rf "$work" && mkdir -p "$work/sub/deeper" "$work/other dir" && cd "$work" || exit 1
touch a.png b.DDS c.tex d.pkg e.txt 'f g.png' ./-x.pkg sub/h.png

# bash: COMPREPLY for a command line whose last word is being completed,
# one word a line, sorted.
complete_bash() {
  bash -c 'source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _kravel; printf "%s\n" "${COMPREPLY[@]}" | sort' \
    bash "$scripts/kravel.bash" "$@"
}
expect_bash() {
  local expected=$1; shift
  local got
  got=$(complete_bash "$@" | paste -sd ' ')
  [ "$got" = "$expected" ] || fail "bash: '$*' completed to '$got', expected '$expected'"
}

bash -n "$scripts/kravel.bash" || fail "bash finds a syntax error in kravel.bash"
[ "$(complete_bash kravel -)" = "$help_options" ] ||
  fail "bash completes '-' to other options than kravel --help lists: $(diff <(complete_bash kravel -) - <<< "$help_options" | paste -sd ' ')"
bash -c 'source "$1"; complete -p kravel' bash "$scripts/kravel.bash" | grep -q -- '-F _kravel kravel$' ||
  fail "bash: complete -p kravel names no _kravel"

all_paths='-x.pkg a.png b.DDS c.tex d.pkg e.txt f g.png other dir sub'
expect_bash "$all_paths" kravel ''
expect_bash "$all_paths" kravel -d ''
expect_bash 'a.png' kravel a
expect_bash 'sub/deeper sub/h.png' kravel sub/
expect_bash '-x.pkg' kravel -- -
expect_bash "$all_paths" kravel -- out ''

# option, word being completed, expected completion
while IFS='|' read -r option current expected; do
  has_option "$option" || continue
  expect_bash "$expected" kravel "$option" "$current"
done <<'CASES'
-i||
--include|*.t|
--exclude||
-j||
--jobs|1|
--pack||other dir sub
--pack|sub/|sub/deeper
--encode||a.png b.DDS f g.png other dir sub
--encode|sub/|sub/deeper sub/h.png
--like||c.tex other dir sub
--format||dxt1 dxt3 dxt5 r8 rg88 rgba8888
--format|r|r8 rg88 rgba8888
--quality||best fast normal
--png-level|9|9
--header||
CASES
# "--format=dx" reaches the function as three words.
if has_option --format; then
  expect_bash 'dxt1 dxt3 dxt5 r8 rg88 rgba8888' kravel --format = ''
  expect_bash 'dxt1 dxt3 dxt5' kravel --format = dx
fi

# fish: its own completion engine on the script.
if command -v fish > /dev/null; then
  complete_fish() {
    fish --no-config -c 'source $argv[1]; complete -C $argv[2]' "$scripts/kravel.fish" "$1" | cut -f1 | sort
  }
  fish --no-execute "$scripts/kravel.fish" || fail "fish finds a syntax error in kravel.fish"
  [ "$(complete_fish 'kravel --' | paste -sd ' ')" = "$(grep -- '^--' <<< "$help_options" | paste -sd ' ')" ] ||
    fail "fish completes '--' to other options than kravel --help lists: $(complete_fish 'kravel --' | paste -sd ' ')"
  if has_option --format; then
    [ "$(complete_fish 'kravel --format ' | paste -sd ' ')" = 'dxt1 dxt3 dxt5 r8 rg88 rgba8888' ] ||
      fail "fish: --format completed to $(complete_fish 'kravel --format ' | paste -sd ' ')"
  fi
  if has_option --like; then
    [ "$(complete_fish 'kravel --like ' | paste -sd ' ')" = 'c.tex other dir/ sub/' ] ||
      fail "fish: --like completed to $(complete_fish 'kravel --like ' | paste -sd ' ')"
  fi
else
  echo "fish is not installed: its script is not checked"
fi

# zsh: its completion system in an interactive zsh on a pseudo-terminal.
if command -v zsh > /dev/null; then
  complete_zsh() {
    rm -f "$work/zsh.out"
    timeout 60 zsh -f "$here/zsh_complete.zsh" "$scripts" "$work/zsh.out" "$1" > /dev/null
    [ ! -e "$work/zsh.out" ] || sort -u "$work/zsh.out" | grep -v '^$' | paste -sd ' '
  }
  expect_zsh() {
    local got
    got=$(complete_zsh "$1")
    [ "$got" = "$2" ] || fail "zsh: '$1' completed to '$got', expected '$2'"
  }
  zsh -n "$scripts/_kravel" || fail "zsh finds a syntax error in _kravel"
  expect_zsh 'kravel --' "$(grep -- '^--' <<< "$help_options" | paste -sd ' ')"
  expect_zsh 'kravel ' '-x.pkg a.png b.DDS c.tex d.pkg e.txt f\ g.png other\ dir sub'
  expect_zsh 'kravel -i ' ''
  if has_option --format; then expect_zsh 'kravel --format ' 'dxt1 dxt3 dxt5 r8 rg88 rgba8888'; fi
  if has_option --like; then expect_zsh 'kravel --like ' 'c.tex other\ dir sub'; fi
  if has_option --pack; then expect_zsh 'kravel --pack ' 'other\ dir sub'; fi
else
  echo "zsh is not installed: its script is not checked"
fi

[ "$failures" -eq 0 ] || { echo "$failures failures" >&2; exit 1; }
echo "completion scripts agree with kravel --help"
