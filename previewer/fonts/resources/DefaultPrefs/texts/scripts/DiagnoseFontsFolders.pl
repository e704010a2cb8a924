#!/usr/bin/perl
# Tells where the fonts Galvora can draw with come from: the font folders fontconfig reads,
# the Japanese fonts it knows, and the folders in which the TeX installation keeps its fonts.
use strict;
use warnings;

binmode STDOUT, ':encoding(UTF-8)';

sub run_lines {
    my @command = @_;
    my @lines;
    if (open(my $pipe, '-|', @command)) {
        binmode $pipe, ':encoding(UTF-8)';
        @lines = <$pipe>;
        close $pipe;
    }
    chomp @lines;
    return @lines;
}

sub folder_line {
    my ($folder) = @_;
    my $state = -d $folder ? 'exists' : 'missing';
    my $count = 0;
    if (-d $folder && opendir(my $dir, $folder)) {
        $count = scalar grep { !/^\./ } readdir $dir;
        closedir $dir;
    }
    return sprintf("  %s\t(%s, %d items)\n", $folder, $state, $count);
}

print "Font folders of fontconfig\n";
# The folders named by fontconfig's configuration files.
my (%seen, @fcdirs);
for my $conf ('/etc/fonts/fonts.conf', glob('/etc/fonts/conf.d/*.conf')) {
    open(my $fh, '<', $conf) or next;
    while (my $l = <$fh>) {
        while ($l =~ m{<dir([^>]*)>\s*([^<]+?)\s*</dir>}g) {
            my ($attributes, $d) = ($1, $2);
            if ($attributes =~ /prefix="xdg"/) {
                $d = ($ENV{XDG_DATA_HOME} // (($ENV{HOME} // '') . '/.local/share')) . "/$d";
            }
            $d =~ s{^~}{$ENV{HOME} // ''}e;
            push @fcdirs, $d if $d =~ m{^/} && !$seen{$d}++;
        }
    }
    close $fh;
}
print folder_line($_) for @fcdirs;
print "\n";

print "Japanese fonts (fc-list :lang=ja)\n";
my @ja = sort { lc($a) cmp lc($b) } run_lines('fc-list', ':lang=ja', '--format', '%{postscriptname}\t%{family[0]}\t%{file}\n');
print "  $_\n" for @ja;
print "  (none)\n" unless @ja;
print "\n";

print "TeX font folders (kpsewhich)\n";
for my $var ('TEXMFDIST', 'TEXMFLOCAL', 'TEXMFHOME', 'TEXMFVAR', 'TEXMFSYSVAR') {
    my ($value) = run_lines('kpsewhich', "-var-value=$var");
    next unless defined $value && length $value;
    for my $root (split /:/, $value) {
        $root =~ s/^!!//;
        next unless length $root;
        print "$var\n";
        for my $sub ('fonts/tfm', 'fonts/vf', 'fonts/opentype', 'fonts/truetype', 'fonts/type1', 'fonts/map') {
            print folder_line("$root/$sub");
        }
    }
}
for my $format ('tfm', 'opentype fonts', 'truetype fonts', 'type1 fonts', 'map') {
    my ($path) = run_lines('kpsewhich', "-show-path=$format");
    print "Search path for $format:\n  $path\n" if defined $path && length $path;
}
