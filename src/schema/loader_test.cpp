// Loading schema directories: which files count, names, groups and paths,
// the walk's treatment of hidden entries and links, name clashes between the
// project and packages, and the merging of partials.

#include "schema/loader.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/fs.h"
#include "base/path.h"
#include "testing/testing.h"

namespace plivex::schema {
namespace {

using ::plivex::testing::TempDir;

const std::string kTestdata = PLIVEX_TESTDATA "/loader";

std::string Fixture(std::string_view name) { return Join({kTestdata, name}); }

std::string Joined(const std::vector<std::string>& items) { return fmt::format("{}", fmt::join(items, ",")); }

// One line per schema: its key (and its name when that differs), kind,
// group, path relative to its schemas directory, package and properties in
// order.
std::string Describe(const SchemaCollection& schemas) {
  std::string out;
  for (const auto& [key, schema] : schemas) {
    out += key;
    if (schema.name != key) out += fmt::format(" (name {})", schema.name);
    out += fmt::format(" kind={} group={} rel={} package={} props={}\n", schema.GetKind(), schema.group,
                       schema.relative_path, schema.package, Joined(schema.OrderedProperties()));
  }
  return out;
}

void MakeSymlink(const std::string& target, const std::string& link) {
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0) << link;
}

TEST(LoadSchemaTest, NameGroupAndRelativePath) {
  TempDir dir;
  dir.Write({
      {"schemas/blog/posts/Post.yaml", "properties: {}\n"},
      {"schemas/Top.yaml", "properties: {}\n"},
      {"schemas/auth/Grouped.yaml", "group: people\n"},
      {"schemas/blog-post.yaml", "kind: enum\n"},
  });
  const std::string root = dir.Join("schemas");
  struct Case {
    std::string path;
    std::string root;
    std::string name;
    std::string relative_path;
    std::string group;
  };
  const std::string post = dir.Join("schemas/blog/posts/Post.yaml");
  const std::vector<Case> cases = {
      {post, root, "Post", "blog/posts/Post.yaml", "posts"},
      {dir.Join("schemas/Top.yaml"), root, "Top", "Top.yaml", ""},
      {dir.Join("schemas/auth/Grouped.yaml"), root, "Grouped", "auth/Grouped.yaml", "people"},
      {dir.Join("schemas/blog-post.yaml"), root, "BlogPost", "blog-post.yaml", ""},
      // The file's own directory as root: no group.
      {post, dir.Join("schemas/blog/posts"), "Post", "Post.yaml", ""},
      // No relative path from a relative root (taken from the working
      // directory, here the temporary one) to an absolute path: the path
      // itself stands in, and its directory still names the group.
      {post, "schemas", "Post", post, "posts"},
  };
  const std::string cwd = Result<std::string>(Abs(".")).value_or("");
  ASSERT_EQ(::chdir(dir.path().c_str()), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path + " in " + c.root);
    Result<LoadedSchema> schema = LoadSchema(c.path, c.root);
    EXPECT_TRUE(schema) << schema.error().message();
    if (!schema) continue;  // back to the working directory below
    EXPECT_EQ(schema->name, c.name);
    EXPECT_EQ(schema->relative_path, c.relative_path);
    EXPECT_EQ(schema->group, c.group);
    EXPECT_EQ(schema->file_path, c.path);
    EXPECT_EQ(schema->package, "");
  }
  ASSERT_EQ(::chdir(cwd.c_str()), 0);
}

TEST(LoadSchemaTest, FailuresNameTheirStep) {
  TempDir dir;
  dir.Write({
      {"Bad.yaml", "displayName: X\ncolour: red\n"},
      {"Broken.yaml", "kind: object\nvalues: [a, b\ngroup: x\n"},
  });
  struct Case {
    std::string path;
    std::string want;
  };
  const std::vector<Case> cases = {
      {dir.Join("Missing.yaml"),
       fmt::format("reading file: open {}: no such file or directory", dir.Join("Missing.yaml"))},
      {dir.Join("Bad.yaml"), "parsing YAML: line 2: unknown field \"colour\" in SchemaDefinition"},
      {dir.Join("Broken.yaml"), "parsing YAML: yaml: line 3: did not find expected ',' or ']'"},
      {Fixture("empty/Empty.yaml"), "parsing YAML: EOF"},
      {Fixture("comments/Notes.yaml"), "parsing YAML: EOF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    Result<LoadedSchema> schema = LoadSchema(c.path, Dir(c.path));
    ASSERT_FALSE(schema);
    EXPECT_EQ(schema.error().message(), c.want);
  }
}

TEST(LoadSchemasTest, WalksEveryYamlFileInAnyLetterCase) {
  Result<SchemaCollection> schemas = LoadSchemas(Fixture("project"));
  ASSERT_TRUE(schemas) << schemas.error().message();
  // README.md, notes.json and Draft.yaml.bak are not schema files; the file
  // named only ".yaml" is one, with an empty name; the hidden directory is
  // walked; of TwoDocs.yaml only the first document is read.
  EXPECT_EQ(Describe(*schemas),
            " kind=enum group= rel=.yaml package= props=\n"
            "Category kind=object group=content rel=blog/Category.YAML package= props=name\n"
            "Comment kind=object group=posts rel=blog/posts/Comment.yaml package= props=body\n"
            "OrderLine kind=object group=shop rel=shop/order-line.Yml package= props=quantity\n"
            "Post kind=object group=blog rel=blog/Post.yaml package= props=title,author\n"
            "Secret kind=object group=.hidden rel=.hidden/Secret.yaml package= props=token\n"
            "TwoDocs kind=enum group=multi rel=multi/TwoDocs.yaml package= props=\n"
            "User kind=object group= rel=User.yaml package= props=name,email\n");
  EXPECT_EQ(schemas->at("Comment").file_path, Fixture("project/blog/posts/Comment.yaml"));
  EXPECT_EQ(schemas->at("TwoDocs").values.size(), 1u);
}

TEST(LoadSchemasTest, RelativeDirectoryGivesAbsoluteFilePaths) {
  TempDir dir;
  dir.Write({{"schemas/blog/Post.yaml", "properties: {}\n"}});
  const std::string cwd = Result<std::string>(Abs(".")).value_or("");
  ASSERT_EQ(::chdir(dir.path().c_str()), 0);
  Result<SchemaCollection> schemas = LoadSchemas("./schemas/");
  ASSERT_EQ(::chdir(cwd.c_str()), 0);
  ASSERT_TRUE(schemas) << schemas.error().message();
  EXPECT_EQ(schemas->at("Post").file_path, dir.Join("schemas/blog/Post.yaml"));
  EXPECT_EQ(schemas->at("Post").relative_path, "blog/Post.yaml");
}

// A link to a file is read like the file when the file lies in the
// schemas directory.
TEST(LoadSchemasTest, AFileLinkInsideTheDirectoryIsReadLikeTheFile) {
  TempDir dir;
  dir.Write({{"schemas/Local.yaml", "properties: {}\n"}, {"schemas/kept/Kept.yml", "properties:\n  reached: {type: String}\n"}});
  MakeSymlink("kept/Kept.yml", dir.Join("schemas/Alias.yaml"));

  Result<SchemaCollection> schemas = LoadSchemas(dir.Join("schemas"));
  ASSERT_TRUE(schemas) << schemas.error().message();
  EXPECT_EQ(Describe(*schemas),
            "Alias kind=object group= rel=Alias.yaml package= props=reached\n"
            "Kept kind=object group=kept rel=kept/Kept.yml package= props=reached\n"
            "Local kind=object group= rel=Local.yaml package= props=\n");
}

// A folder of the schemas directory that is a link (a monorepo's shared
// models): followed when it leads inside the project (the working
// directory), its files named through the link and grouped by its name, in
// its place in the walk; the walk, the file list and each file's read
// agree. Leading out of the project, back into a folder being read, or to
// a folder another link reaches too, it stops the load naming it; it is
// never skipped. The folders linked to stay as they were.
TEST(LoadSchemasTest, ADirectoryLinkIsFollowedInsideTheProjectOrRefused) {
  TempDir outside;
  const testing::FileTree outside_files = {{"Secret.yaml", "properties: {}\n"}};
  outside.Write(outside_files);
  TempDir dir;
  const testing::FileTree project_files = {{"schemas/Post.yaml", "properties: {}\n"},
                                           {"schemas/blog/README.md", "the blog's shared labels\n"},
                                           {"models/shared/Tag.yaml", "properties:\n  name: {type: String}\n"},
                                           {"models/shared/deep/Label.yml", "group: labels\n"},
                                           {"models/Other.yaml", "properties: {}\n"},
                                           {"notes.yaml", "properties: {}\n"}};
  dir.Write(project_files);
  const std::string real_dir = Result<std::string>(RealPath(dir.path())).value_or(dir.path());
  const std::string real_outside = Result<std::string>(RealPath(outside.path())).value_or(outside.path());

  struct Case {
    std::string name;
    std::vector<std::pair<std::string, std::string>> links;  // link below the project → target
    std::string want;  // Describe of the load, or its error
  };
  const std::string followed = fmt::format("follow {}/schemas/", dir.path());
  const std::vector<Case> cases = {
      {"a folder inside the project", {{"schemas/shared", "../models/shared"}},
       "Label kind=object group=labels rel=shared/deep/Label.yml package= props=\n"
       "Post kind=object group= rel=Post.yaml package= props=\n"
       "Tag kind=object group=shared rel=shared/Tag.yaml package= props=name\n"},
      {"by an absolute target, in a group", {{"schemas/blog/shared", real_dir + "/models/shared/deep"}},
       "Label kind=object group=labels rel=blog/shared/Label.yml package= props=\n"
       "Post kind=object group= rel=Post.yaml package= props=\n"},
      {"a followed file link leading out of its folder", {{"schemas/shared", "../models/shared"},
                                                           {"models/shared/Notes.yaml", "../../notes.yaml"}},
       fmt::format("loading schema {0}/schemas/shared/Notes.yaml: reading file: read {0}/schemas/shared/Notes.yaml: "
                   "it leads outside {0}/schemas",
                   dir.path())},
      {"a folder outside the project", {{"schemas/shared", outside.path()}},
       fmt::format("{}shared: it leads outside the project (to {})", followed, real_outside)},
      // Read where it lies, once.
      {"a link back into the schemas directory", {{"schemas/loop", "."}, {"schemas/blog/up", ".."}},
       "Post kind=object group= rel=Post.yaml package= props=\n"},
      {"a link to the project, which holds the schemas", {{"schemas/up", ".."}},
       fmt::format("{0}up: {1} overlaps {1}/schemas, which the load reads too", followed, real_dir)},
      {"two links to one folder", {{"schemas/a", "../models/shared"}, {"schemas/b", "../models/shared"}},
       fmt::format("{0}b: {1}/models/shared overlaps {1}/models/shared, which the load reads too", followed,
                   real_dir)},
      {"a link to a folder holding a linked one", {{"schemas/a", "../models/shared"}, {"schemas/b", "../models"}},
       fmt::format("{0}b: {1}/models overlaps {1}/models/shared, which the load reads too", followed, real_dir)},
      {"a linked folder linking back into itself", {{"schemas/shared", "../models/shared"},
                                                    {"models/shared/deep/again", ".."}},
       fmt::format("{0}shared/deep/again: {1}/models/shared overlaps {1}/models/shared, which the load reads too",
                   followed, real_dir)},
  };
  const std::string cwd = Result<std::string>(Abs(".")).value_or("");
  ASSERT_EQ(::chdir(dir.path().c_str()), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& [link, target] : c.links) MakeSymlink(target, dir.Join(link));
    Result<SchemaCollection> schemas = LoadSchemas("schemas");
    Result<SchemaFileList> files = ListSchemaFiles("schemas");
    if (c.want.find("kind=") != std::string::npos) {
      EXPECT_TRUE(schemas && files) << (schemas ? files.error() : schemas.error()).message();
      if (schemas && files) {
        EXPECT_EQ(Describe(*schemas), c.want);
        EXPECT_EQ(files->paths.size(), schemas->size());
      }
    } else {
      EXPECT_FALSE(schemas);
      if (!schemas) {
        EXPECT_THAT(schemas.error().message(), ::testing::StartsWith(c.want));
      }
      if (c.want.starts_with("follow")) {
        EXPECT_FALSE(files);
        if (!files) {
          EXPECT_THAT(files.error().message(), ::testing::StartsWith(c.want));
        }
      }
    }
    for (const auto& [link, target] : c.links) ASSERT_EQ(::unlink(dir.Join(link).c_str()), 0);
  }
  ASSERT_EQ(::chdir(cwd.c_str()), 0);
  for (const auto& [name, text] : project_files) EXPECT_EQ(dir.Read(name), text) << name;
  for (const auto& [name, text] : outside_files) EXPECT_EQ(outside.Read(name), text) << name;
}

// A schema file planted as a link to a file outside its schemas directory
// (a cloned project's link to a secret) is neither read nor quoted: the
// project's load and a package's stop naming the link, and every file of
// the outside directory stays as it was. A schemas directory that is
// itself a link is what was named, and its files load.
TEST(LoadSchemasTest, AFileLinkedOutOfItsSchemasDirectoryIsNotRead) {
  TempDir outside;
  const testing::FileTree outside_files = {{"shadow", "root:$6$secret-hash:19000:0:99999:7:::\n"},
                                           {"Real.yaml", "properties: {}\n"}};
  outside.Write(outside_files);
  TempDir dir;
  dir.Write({{"schemas/User.yaml", "properties: {}\n"}, {"pkg/Post.yaml", "properties: {}\n"}});
  MakeSymlink(outside.Join("shadow"), dir.Join("schemas/Leak.yaml"));
  MakeSymlink("../schemas/User.yaml", dir.Join("pkg/Other.yaml"));
  MakeSymlink(outside.path(), dir.Join("linked"));

  struct Case {
    std::string name;
    std::string project;
    std::vector<PackageSource> packages;
    std::string want;  // "" when the load succeeds
  };
  const std::string leak = dir.Join("schemas/Leak.yaml");
  const std::vector<Case> cases = {
      {"a link to a file outside the project", dir.Join("schemas"), {},
       fmt::format("loading main schemas: loading schema {0}: reading file: read {0}: it leads outside {1}", leak,
                   dir.Join("schemas"))},
      {"a link into another schemas directory", dir.Join("pkg"), {},
       fmt::format("loading main schemas: loading schema {0}: reading file: read {0}: it leads outside {1}",
                   dir.Join("pkg/Other.yaml"), dir.Join("pkg"))},
      {"a package's link out of its directory", dir.Join("linked"), {{"crm", dir.Join("pkg")}},
       fmt::format("loading schemas from package \"crm\" ({0}): loading schema {1}: reading file: read {1}: it "
                   "leads outside {0}",
                   dir.Join("pkg"), dir.Join("pkg/Other.yaml"))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Result<SchemaCollection> schemas = LoadAllSchemas(c.project, c.packages, {});
    ASSERT_FALSE(schemas);
    EXPECT_EQ(schemas.error().message(), c.want);
    EXPECT_EQ(schemas.error().message().find("secret"), std::string::npos);
  }
  // One file at a time too, and the GUI's reading goes through this.
  Result<LoadedSchema> one = LoadSchema(leak, dir.Join("schemas"));
  ASSERT_FALSE(one);
  EXPECT_EQ(one.error().message(),
            fmt::format("reading file: read {}: it leads outside {}", leak, dir.Join("schemas")));

  // The directory named as a link: its own files load.
  Result<SchemaCollection> linked = LoadSchemas(dir.Join("linked"));
  ASSERT_TRUE(linked) << linked.error().message();
  EXPECT_EQ(linked->size(), 1u);
  EXPECT_TRUE(linked->contains("Real"));

  for (const auto& [name, text] : outside_files) EXPECT_EQ(outside.Read(name), text) << name;
  Result<std::vector<DirEntry>> entries = ReadDir(outside.path());
  ASSERT_TRUE(entries);
  EXPECT_EQ(entries->size(), outside_files.size());
}

TEST(LoadSchemasTest, DirectoryThatIsALinkIsLoaded) {
  TempDir dir;
  MakeSymlink(Fixture("project"), dir.Join("schemas"));
  Result<SchemaCollection> schemas = LoadSchemas(dir.Join("schemas"));
  ASSERT_TRUE(schemas) << schemas.error().message();
  EXPECT_EQ(schemas->size(), 8u);
  EXPECT_EQ(schemas->at("Comment").file_path, dir.Join("schemas/blog/posts/Comment.yaml"));
  EXPECT_EQ(schemas->at("Comment").relative_path, "blog/posts/Comment.yaml");
}

TEST(LoadSchemasTest, Failures) {
  TempDir dir;
  dir.Write({{"bad/sub/Broken.yaml", "kind: object\nnmae: x\n"}});
  ASSERT_TRUE(MkdirAll(dir.Join("links")));
  // Named like a schema file but a link to a directory: a folder link like
  // any other, here one leading out of the project (the working directory).
  ASSERT_TRUE(MkdirAll(dir.Join("links/sub")));
  MakeSymlink("sub", dir.Join("links/dir-link.yaml"));
  // What a cloned repository can hold at a schema's name: none of it may
  // block the loading or fill the memory.
  ASSERT_TRUE(MkdirAll(dir.Join("device")));
  MakeSymlink("/dev/zero", dir.Join("device/Zero.yaml"));
  ASSERT_TRUE(MkdirAll(dir.Join("fifo")));
  ASSERT_EQ(mkfifo(dir.Join("fifo/Pipe.yaml").c_str(), 0600), 0);
  dir.Write({{"huge/Huge.yaml", std::string(kProjectTextLimit + 1, '#')}});
  struct Case {
    std::string dir;
    std::string want;
  };
  const std::vector<Case> cases = {
      {dir.Join("missing"), "schemas directory does not exist: " + dir.Join("missing")},
      // Upper-case letters sort first, so User.yaml is met before auth/.
      {Fixture("clash"), fmt::format("duplicate schema name \"User\": {} and {}", Fixture("clash/User.yaml"),
                                     Fixture("clash/auth/user.yml"))},
      {Fixture("clash-groups"), fmt::format("duplicate schema name \"Invoice\": {} and {}",
                                            Fixture("clash-groups/billing/Invoice.yaml"),
                                            Fixture("clash-groups/sales/invoice.yaml"))},
      {Fixture("empty"), fmt::format("loading schema {}: parsing YAML: EOF", Fixture("empty/Empty.yaml"))},
      {Fixture("comments"), fmt::format("loading schema {}: parsing YAML: EOF", Fixture("comments/Notes.yaml"))},
      {dir.Join("bad"),
       fmt::format("loading schema {}: parsing YAML: line 2: unknown field \"nmae\" in SchemaDefinition",
                   dir.Join("bad/sub/Broken.yaml"))},
      {dir.Join("links"), fmt::format("follow {}: it leads outside the project (to {})",
                                      dir.Join("links/dir-link.yaml"), dir.Join("links/sub"))},
      // A device lies outside any schemas directory.
      {dir.Join("device"), fmt::format("loading schema {0}: reading file: read {0}: it leads outside {1}",
                                       dir.Join("device/Zero.yaml"), dir.Join("device"))},
      {dir.Join("fifo"), fmt::format("loading schema {0}: reading file: read {0}: not a regular file",
                                     dir.Join("fifo/Pipe.yaml"))},
      {dir.Join("huge"), fmt::format("loading schema {0}: reading file: read {0}: larger than {1} bytes",
                                     dir.Join("huge/Huge.yaml"), kProjectTextLimit)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dir);
    Result<SchemaCollection> schemas = LoadSchemas(c.dir);
    ASSERT_FALSE(schemas);
    EXPECT_EQ(schemas.error().message(), c.want);
  }
  EXPECT_TRUE(LoadSchemas(dir.Join("missing")).error().Is(ErrorKind::kNotFound));
}

TEST(LoadAllSchemasTest, MergesPackagesAndPartials) {
  const std::vector<PackageSource> packages = {
      {"billing", Fixture("packages/billing")},
      {"crm", Fixture("packages/crm")},
  };
  std::string warnings;
  Result<SchemaCollection> schemas = LoadAllSchemas(Fixture("packages/app"), packages,
                                                    [&](std::string_view line) { warnings.append(line).append("\n"); });
  ASSERT_TRUE(schemas) << schemas.error().message();

  // Customer: both package partials of that name are merged, crm's (priority
  // 40) first, so its vip wins. Invoice: priority 10 before 20, so code keeps
  // length 10. User: crm's object keeps the name and its own email. Ghost
  // stands in for the missing Legacy; Audit extends itself.
  EXPECT_EQ(Describe(*schemas),
            "Audit kind=object group= rel=Audit.yaml package= props=action\n"
            "Customer kind=object group= rel=Customer.yaml package= props=name,email,segment,vip\n"
            "Invoice kind=object group=invoices rel=invoices/Invoice.yaml package=billing "
            "props=number,total,note,code,memo\n"
            "Legacy kind=object group= rel=Ghost.yaml package= props=flag\n"
            "User kind=object group= rel=User.yaml package=crm props=email,name,nickname\n");
  EXPECT_EQ(warnings,
            "  ⚠ [Ghost] kind: extend target \"Legacy\" is not resolvable (target not in any loaded schema set); "
            "defaulting options.id to Uuid for FK resolution (#80). Declare the upstream package in plivex.yaml "
            "'packages:' or set options.id explicitly on the extend to silence.\n");

  const SchemaCollection& s = *schemas;
  EXPECT_TRUE(s.at("Customer").properties.at("vip").IsNullable());
  EXPECT_EQ(s.at("Invoice").properties.at("code").length, 10);
  EXPECT_EQ(s.at("User").properties.at("email").type, "Email");

  const LoadedSchema& legacy = s.at("Legacy");
  ASSERT_TRUE(legacy.options);
  EXPECT_TRUE(legacy.options->IsExternallyManaged());
  EXPECT_EQ(legacy.options->id, (IdSetting{.enabled = true, .type = "Uuid", .is_set = true}));
  EXPECT_EQ(legacy.file_path, Fixture("packages/app/Ghost.yaml"));

  const LoadedSchema& audit = s.at("Audit");
  ASSERT_TRUE(audit.options);
  EXPECT_TRUE(audit.options->IsExternallyManaged());
  EXPECT_EQ(audit.options->GetIdType(), "BigInt");
  EXPECT_FALSE(s.at("Customer").options && s.at("Customer").options->IsExternallyManaged());
}

TEST(LoadAllSchemasTest, Failures) {
  TempDir dir;
  dir.Write({
      {"app/User.yaml", "properties: {}\n"},
      {"app/Orphan.yaml", "kind: partial\nproperties: {}\n"},
      {"one/User.yaml", "properties: {}\n"},
      {"two/User.yaml", "kind: object\n"},
      {"bad/Broken.yaml", "kind: object\nnmae: x\n"},
      {"solo/Post.yaml", "properties: {}\n"},
      {"solo/Orphan.yaml", "kind: extend\n"},
  });
  struct Case {
    std::string name;
    std::string project;
    std::vector<PackageSource> packages;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"project missing", dir.Join("nowhere"), {},
       "loading main schemas: schemas directory does not exist: " + dir.Join("nowhere")},
      {"package missing", dir.Join("solo"), {{"crm", "pkg/none"}},
       fmt::format("loading schemas from package \"crm\" (pkg/none): schemas directory does not exist: {}",
                   Result<std::string>(Abs("pkg/none")).value_or(""))},
      {"package file broken", dir.Join("solo"), {{"crm", dir.Join("bad")}},
       fmt::format("loading schemas from package \"crm\" ({}): loading schema {}: parsing YAML: line 2: unknown "
                   "field \"nmae\" in SchemaDefinition",
                   dir.Join("bad"), dir.Join("bad/Broken.yaml"))},
      {"two packages", dir.Join("solo"), {{"pkg", dir.Join("one")}, {"crm", dir.Join("app")}},
       "duplicate schema \"User\" from package \"pkg\" and package \"crm\""},
      {"project and package", dir.Join("one"), {{"crm", dir.Join("two")}},
       "duplicate schema \"User\" from project and package \"crm\""},
      {"partial without target", dir.Join("solo"), {},
       "merging partials: partial/extend schema \"Orphan\" has no target"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Result<SchemaCollection> schemas = LoadAllSchemas(c.project, c.packages, {});
    ASSERT_FALSE(schemas);
    EXPECT_EQ(schemas.error().message(), c.want);
  }
}

TEST(LoadAllSchemasTest, PackagePartialOfAProjectSchema) {
  TempDir dir;
  dir.Write({
      {"app/User.yaml", "properties:\n  name:\n    type: String\n"},
      {"pkg/User.yaml", "kind: extend\ntarget: User\nproperties:\n  name:\n    type: Text\n  bio:\n    type: Text\n"},
  });
  const std::vector<PackageSource> packages = {{"pkg", dir.Join("pkg")}};
  Result<SchemaCollection> schemas = LoadAllSchemas(dir.Join("app"), packages, {});
  ASSERT_TRUE(schemas) << schemas.error().message();
  EXPECT_EQ(Describe(*schemas), "User kind=object group= rel=User.yaml package= props=name,bio\n");
  EXPECT_EQ(schemas->at("User").properties.at("name").type, "String");
}

// A lean load holds what a whole one does but the properties other than
// associations, and LoadWholeProperties brings each schema back to what the
// whole load holds, through every way partials merge.
TEST(LoadAllSchemasTest, LeanSchemasReadWholeEqualTheWholeLoad) {
  TempDir dir;
  const std::string link = "    type: Association\n    relation: ManyToMany\n    target: Tag\n";
  dir.Write({
      // A target with a plain property and an association of the same names
      // as properties of its partials.
      {"app/Post.yaml", "properties:\n  title:\n    type: String\n  tags:\n" + link + "    joinTable: post_tag\n"},
      {"app/Tag.yaml", "properties:\n  label:\n    type: String\n"},
      {"app/PostExtra.yaml", "kind: partial\ntarget: Post\npriority: 30\nproperties:\n  title:\n" + link +
                                 "  tags:\n    type: Text\n  body:\n    type: Text\n"},
      // Merged into PostExtra before PostExtra is merged into Post.
      {"app/PostMore.yaml",
       "kind: partial\ntarget: PostExtra\npriority: 10\nproperties:\n  body:\n    type: Json\n  more:\n" + link},
      // A later partial meets a name an earlier one added.
      {"app/PostLast.yaml",
       "kind: extend\ntarget: Post\npriority: 40\nproperties:\n  body:\n" + link + "  last:\n    type: Int\n"},
      // Ghost, with its own partial, stands for the missing Legacy; Haunt
      // comes after Ghost has taken Legacy's name.
      {"app/GhostPart.yaml",
       "kind: partial\ntarget: Ghost\npriority: 5\nproperties:\n  early:\n    type: Int\n  link:\n" + link},
      {"app/Ghost.yaml", "kind: extend\ntarget: Legacy\nproperties:\n  flag:\n    type: Boolean\n"},
      {"app/Haunt.yaml", "kind: extend\ntarget: Legacy\npriority: 90\nproperties:\n  late:\n    type: Int\n"},
      // A project partial that a package's object displaces.
      {"app/User.yaml",
       "kind: extend\ntarget: User\nproperties:\n  nickname:\n    type: String\n  friends:\n" + link},
      {"pkg/User.yaml",
       "properties:\n  email:\n    type: Email\n  posts:\n    type: Association\n    relation: OneToMany\n"
       "    target: Post\n"},
  });
  const std::vector<PackageSource> packages = {{"crm", dir.Join("pkg")}};
  std::string whole_warnings, lean_warnings;
  Result<SchemaCollection> whole =
      LoadAllSchemas(dir.Join("app"), packages, [&](std::string_view line) { whole_warnings.append(line); });
  Result<LoadedSchemas> lean = LoadAllSchemas(
      dir.Join("app"), packages, [&](std::string_view line) { lean_warnings.append(line); },
      PropertyDetail::kAssociations);
  ASSERT_TRUE(whole) << whole.error().message();
  ASSERT_TRUE(lean) << lean.error().message();
  EXPECT_EQ(lean_warnings, whole_warnings);
  EXPECT_EQ(Describe(*whole),
            "Legacy kind=object group= rel=Ghost.yaml package= props=flag,early,link,late\n"
            "Post kind=object group= rel=Post.yaml package= props=title,tags,body,more,last\n"
            "Tag kind=object group= rel=Tag.yaml package= props=label\n"
            "User kind=object group= rel=User.yaml package=crm props=email,posts,nickname,friends\n");
  EXPECT_EQ(Describe(lean->schemas), Describe(*whole));

  for (const auto& [key, expected] : *whole) {
    SCOPED_TRACE(key);
    ASSERT_TRUE(lean->schemas.contains(key));
    LoadedSchema schema = lean->schemas.at(key);
    // Every association is held, and what is held is as the whole load has it.
    for (const auto& [name, property] : expected.properties) {
      if (property.type == "Association") {
        EXPECT_TRUE(schema.properties.contains(name)) << name;
      }
    }
    for (const auto& [name, property] : schema.properties) EXPECT_EQ(property, expected.properties.at(name)) << name;
    const auto merged = lean->merged.find(key);
    const std::vector<std::string> partials =
        merged == lean->merged.end() ? std::vector<std::string>() : merged->second;
    ASSERT_TRUE(LoadWholeProperties(schema, schema.file_path, partials));
    EXPECT_EQ(schema, expected);
  }
  EXPECT_EQ(lean->schemas.at("Tag").properties.size(), 0u);
  EXPECT_EQ(Joined(lean->merged.at("Post")),
            Joined({dir.Join("app/PostExtra.yaml"), dir.Join("app/PostMore.yaml"), dir.Join("app/PostLast.yaml")}));
  EXPECT_EQ(Joined(lean->merged.at("Legacy")), Joined({dir.Join("app/GhostPart.yaml"), dir.Join("app/Haunt.yaml")}));

  // A file gone since is the loader's error.
  ASSERT_TRUE(Remove(dir.Join("app/PostMore.yaml")));
  LoadedSchema post = lean->schemas.at("Post");
  Status reread = LoadWholeProperties(post, post.file_path, lean->merged.at("Post"));
  ASSERT_FALSE(reread);
  EXPECT_TRUE(reread.error().message().starts_with(
      fmt::format("loading schema {}: reading file: ", dir.Join("app/PostMore.yaml"))))
      << reread.error().message();
}

LoadedSchema Partial(std::string name, std::string target, std::optional<std::int64_t> priority,
                     std::string file_path, std::vector<std::string> properties) {
  LoadedSchema schema;
  schema.name = std::move(name);
  schema.kind = "partial";
  schema.target = std::move(target);
  schema.priority = priority;
  schema.file_path = std::move(file_path);
  for (const std::string& property : properties) {
    schema.properties[property].type = schema.name;  // marks where it came from
    schema.property_order.push_back(property);
  }
  return schema;
}

LoadedSchema Object(std::string name, std::vector<std::string> properties) {
  LoadedSchema schema = Partial(std::move(name), "", std::nullopt, "", std::move(properties));
  schema.kind = "";
  return schema;
}

TEST(MergePartialSchemasTest, LowerPriorityWinsThenFilePath) {
  SchemaCollection schemas;
  schemas["Product"] = Object("Product", {"sku"});
  schemas["Late"] = Partial("Late", "Product", 20, "a/Late.yaml", {"code", "late"});
  schemas["Early"] = Partial("Early", "Product", 10, "z/Early.yaml", {"code", "sku", "early"});
  schemas["TieB"] = Partial("TieB", "Product", std::nullopt, "b/Tie.yaml", {"tie"});
  schemas["TieA"] = Partial("TieA", "Product", 50, "a/Tie.yaml", {"tie"});

  ASSERT_TRUE(MergePartialSchemas(schemas, {}));
  ASSERT_EQ(schemas.size(), 1u);
  const LoadedSchema& product = schemas.at("Product");
  EXPECT_EQ(Joined(product.property_order), "sku,code,early,late,tie");
  EXPECT_EQ(product.properties.at("sku").type, "Product");
  EXPECT_EQ(product.properties.at("code").type, "Early");
  EXPECT_EQ(product.properties.at("tie").type, "TieA");
}

TEST(MergePartialSchemasTest, PartialOfAPartialFollowsPriorities) {
  SchemaCollection schemas;
  schemas["Base"] = Object("Base", {"id"});
  schemas["Middle"] = Partial("Middle", "Base", 30, "Middle.yaml", {"middle"});
  schemas["Top"] = Partial("Top", "Middle", 10, "Top.yaml", {"top"});
  // Gone already when its turn comes: Last's target was merged away first.
  schemas["Last"] = Partial("Last", "Middle", 40, "Last.yaml", {"last"});

  std::string warnings;
  ASSERT_TRUE(MergePartialSchemas(schemas, [&](std::string_view line) { warnings.append(line).append("\n"); }));
  EXPECT_EQ(Describe(schemas),
            "Base kind=object group= rel= package= props=id,middle,top\n"
            "Middle kind=object group= rel= package= props=last\n");
  EXPECT_TRUE(schemas.at("Middle").options->IsExternallyManaged());
  EXPECT_TRUE(warnings.starts_with("  ⚠ [Last] kind: extend target \"Middle\" is not resolvable (target not in"))
      << warnings;
}

TEST(MergePartialSchemasTest, SelfReferencingExtendWarns) {
  SchemaCollection schemas;
  schemas["Account"] = Partial("Account", "Account", std::nullopt, "Account.yaml", {"plan"});
  std::string warnings;
  ASSERT_TRUE(MergePartialSchemas(schemas, [&](std::string_view line) { warnings.append(line).append("\n"); }));
  EXPECT_EQ(warnings,
            "  ⚠ [Account] kind: extend target \"Account\" is not resolvable (self-referencing (file name equals "
            "target name)); defaulting options.id to Uuid for FK resolution (#80). Declare the upstream package in "
            "plivex.yaml 'packages:' or set options.id explicitly on the extend to silence.\n");
  ASSERT_EQ(schemas.size(), 1u);
  const LoadedSchema& account = schemas.at("Account");
  EXPECT_EQ(account.kind, "object");
  EXPECT_EQ(account.options->GetIdType(), "Uuid");
}

TEST(MergePartialSchemasTest, AnEmptySinkDropsTheWarningAndNothingIsPrinted) {
  SchemaCollection schemas;
  schemas["Account"] = Partial("Account", "Account", std::nullopt, "Account.yaml", {"plan"});
  ::testing::internal::CaptureStderr();
  ::testing::internal::CaptureStdout();
  ASSERT_TRUE(MergePartialSchemas(schemas, {}));
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(schemas.at("Account").options->GetIdType(), "Uuid");
}

}  // namespace
}  // namespace plivex::schema
