/** Tailwind scans the page sources for the classes it keeps. */
module.exports = {
  darkMode: 'class',
  content: {
    relative: true,
    files: [
      './assets/**/*.html',
      './shell/**/*.js', './data/**/*.js', './sales/**/*.js', './stock/**/*.js',
      './finance/**/*.js', './collaboration/**/*.js', './operator/**/*.js',
    ],
  },
  theme: { extend: {} },
  plugins: [],
};
