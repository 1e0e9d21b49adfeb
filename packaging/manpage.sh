#!/bin/sh
# manpage.sh PROGRAM NAME VERSION SUMMARY OUT.gz
# Writes a Portuguese man page, section 1, from the program's own --help
# text (so that the two never disagree), gzipped as Debian wants it.
set -eu
program="$1"; name="$2"; version="$3"; summary="$4"; out="$5"

help="$("$program" --help)"
upper="$(printf '%s' "$name" | tr '[:lower:]' '[:upper:]')"
{
  printf '.TH %s 1 "" "pla %s" "Planejamento de Cardápios"\n' "$upper" "$version"
  printf '.SH NOME\n%s \\- %s\n' "$name" "$summary"
  printf '.SH DESCRIÇÃO\n'
  printf 'O texto abaixo é o de \\fB%s \\-\\-help\\fR.\n' "$name"
  printf '.PP\n.nf\n'
  # The usage line names the program as it was called here; roff escapes:
  # backslashes, and a dot or quote at the start of a line.
  printf '%s\n' "$help" | sed -e "1s|^Uso: [^ ]*|Uso: $name|" -e 's/\\/\\e/g' \
    -e "s/^\\([.']\\)/\\\\\\&\\1/" -e 's/-/\\-/g'
  printf '.fi\n'
  printf '.SH "SAÍDA"\n0 feito; 1 falha ao executar (banco, porta, tela); 2 uso errado (opção, valor ou arquivo de configuração).\n'
  printf '.SH "VEJA TAMBÉM"\n'
  printf '\\fBpla\\-host\\fR(1), \\fBpla\\-appserver\\fR(1), \\fBpla\\-demodb\\fR(1), \\fBpla\\-admin\\fR(1);\n'
  printf 'os exemplos de configuração em /usr/share/doc/pla\\-host e /usr/share/doc/pla\\-appserver.\n'
} | gzip -9n >"$out"
