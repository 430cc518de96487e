# zsh -f zsh_complete.zsh COMPLETIONS_DIR OUT_FILE COMMAND_LINE
#
# Types COMMAND_LINE and a tab into an interactive zsh on a pseudo-terminal
# (zsh's zpty), with compinit finding _kravel in COMPLETIONS_DIR, and writes
# every match that the completion offers to OUT_FILE, one a line.
zmodload zsh/zpty || exit 1
zpty shell zsh -f -i
zpty -w shell "PS1=''; fpath=(${(q)1} \$fpath); autoload -Uz compinit; compinit -u -D"
# compadd records what it is given to add, then adds it.
zpty -w shell "compadd() { local -a hits; builtin compadd -O hits \"\$@\"; print -rl -- \$hits >> ${(q)2}; builtin compadd \"\$@\"; }"
# Tab completes and then says so on the terminal, and the keys after it are
# typed only once that is read. Typed at once, on a loaded machine, they can
# reach the terminal before zle has switched it out of line mode: the
# terminal itself then takes Ctrl-U as its line kill, erases the typed line,
# and the completion never runs.
zpty -w shell "complete-and-say() { zle complete-word; zle -M \"DONE\$((40+2))\"; }; zle -N complete-and-say; bindkey '^I' complete-and-say"
zpty -w shell "zstyle ':completion:*' menu no; print READY\$((40+2))"
zpty -r shell output '*READY42*'
zpty -w -n shell "$3"$'\t'
zpty -r shell output '*DONE42*'
# Then zle clears the line, and the next command's output ends the session.
zpty -w shell $'\C-u'"print END\$((40+2))"
zpty -r shell output '*END42*'
zpty -d shell
