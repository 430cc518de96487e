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
zpty -w shell "zstyle ':completion:*' menu no; print READY\$((40+2))"
zpty -r shell output '*READY42*'
zpty -w -n shell "$3"$'\t'
# zle handles keys in order: once the line is cleared and the next command's
# output arrives, the completion is over.
zpty -w shell $'\C-u'"print END\$((40+2))"
zpty -r shell output '*END42*'
zpty -d shell
