# fish completion for quillock; installed as share/fish/vendor_completions.d/quillock.fish.
# Written by make regen-docs from src/cli/option_table.cpp and src/cli/help_text.cpp.

set -l commands encrypt decrypt check info recover repair mount

complete -c quillock -f -n "not __fish_seen_subcommand_from $commands" -a encrypt -d 'Encrypt files in place'
complete -c quillock -f -n "not __fish_seen_subcommand_from $commands" -a decrypt -d 'Decrypt encrypted files in place'
complete -c quillock -f -n "not __fish_seen_subcommand_from $commands" -a check -d 'Tell whether the password opens each file'
complete -c quillock -f -n "not __fish_seen_subcommand_from $commands" -a info -d 'Tell whether each file is encrypted, its level and size'
complete -c quillock -f -n "not __fish_seen_subcommand_from $commands" -a recover -d 'Find the seed of a file without its password'
complete -c quillock -f -n "not __fish_seen_subcommand_from $commands" -a repair -d 'Put right the leftovers of interrupted jobs'
complete -c quillock -f -n "not __fish_seen_subcommand_from $commands" -a mount -d 'Show a tree read-only with its files decrypted'

complete -c quillock -s V -l version -d 'Print the version'
complete -c quillock -s h -l help -d 'Show the help'

complete -c quillock -n "__fish_seen_subcommand_from encrypt" -s l -l level -x -a '1 2 3 4 5' -d 'Encryption level'
complete -c quillock -n "__fish_seen_subcommand_from encrypt decrypt check mount" -s k -l password-file -r -F -d 'Read the password from a file'
complete -c quillock -n "__fish_seen_subcommand_from decrypt" -l seed -x -d 'Decrypt with a seed found by recover'
complete -c quillock -n "__fish_seen_subcommand_from recover" -l max -x -d 'Candidates shown'
complete -c quillock -n "__fish_seen_subcommand_from recover" -l write -d 'Decrypt each file with a clear winner'
complete -c quillock -n "__fish_seen_subcommand_from repair" -s n -l dry-run -d 'Only tell what would be done'
complete -c quillock -n "__fish_seen_subcommand_from encrypt decrypt" -s c -l stdout -d 'Write the result to standard output, leave the file'
complete -c quillock -n "__fish_seen_subcommand_from encrypt decrypt recover" -s o -l output-dir -x -a '(__fish_complete_directories)' -d 'Write the results into this tree, leave the files'
complete -c quillock -n "__fish_seen_subcommand_from encrypt decrypt check info recover repair" -s r -l recursive -d 'Walk directories'
complete -c quillock -n "__fish_seen_subcommand_from encrypt decrypt recover" -s f -l force -d 'Go ahead where the command would refuse'
complete -c quillock -n "__fish_seen_subcommand_from encrypt decrypt check recover" -s j -l jobs -x -a '1 2 4 8' -d 'Files worked on at once'
complete -c quillock -n "__fish_seen_subcommand_from check info recover" -l json -d 'Answer in JSON Lines'
complete -c quillock -n "__fish_seen_subcommand_from encrypt decrypt check" -s q -l quiet -d 'Print nothing but errors'
complete -c quillock -n "__fish_seen_subcommand_from encrypt decrypt" -s v -l verbose -d 'Print one line for each file done'
complete -c quillock -n "__fish_seen_subcommand_from mount" -l recover -d 'Open each file with the seed its search finds'
complete -c quillock -n "__fish_seen_subcommand_from mount" -s f -l foreground -d 'Stay in the foreground'

# What these commands work on are directories.
complete -c quillock -f -n "__fish_seen_subcommand_from repair mount; and not string match -q -- '-*' (commandline -ct)" -a '(__fish_complete_directories (commandline -ct))'
