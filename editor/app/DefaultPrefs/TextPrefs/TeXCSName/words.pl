#!/usr/bin/perl
# Lists the control sequences of the TeX files given as arguments (or of standard input), one
# name per line, sorted, for a "*.words" file of this folder:
#   perl words.pl mypackage.sty > mypackage.words
use strict;
use warnings;

my %names;
while (my $line = <>) {
    $line =~ s/(?<!\\)%.*$//;    # comments
    while ($line =~ /\\([A-Za-z@]+)/g) {
        $names{$1} = 1;
    }
}
print "$_\n" for sort keys %names;
